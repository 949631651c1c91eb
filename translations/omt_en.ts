<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Window</name>
    <message>
        <source>退出测试状态</source>
        <translation>Leave test</translation>
    </message>
    <message>
        <source>进入测试状态</source>
        <translation>Enter test</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>On</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>自动获取能获取本地连接设备的站点编号、设备编号</source>
        <translation>AutoGet reads the StationID and Equip.ID of the board connected here</translation>
    </message>
    <message>
        <source>01 宽带直放站</source>
        <translation>01 BroadbandRepeater</translation>
    </message>
    <message>
        <source>02 选频直放站</source>
        <translation>02 SelectedFreq.Repeater</translation>
    </message>
    <message>
        <source>03 光纤直接耦合近机</source>
        <translation>03 Fibre near-end, direct coupling</translation>
    </message>
    <message>
        <source>04 光纤宽带远机</source>
        <translation>04 Fibre broadband remote</translation>
    </message>
    <message>
        <source>05 干线放大器</source>
        <translation>05 Trunk amplifier</translation>
    </message>
    <message>
        <source>06 移频选频远机</source>
        <translation>06 Freq.-shift selective remote</translation>
    </message>
    <message>
        <source>07 移频直接耦合宽带近机</source>
        <translation>07 Freq.-shift near-end, direct coupling, broadband</translation>
    </message>
    <message>
        <source>12 移频无线耦合宽带近机</source>
        <translation>12 Freq.-shift near-end, wireless coupling, broadband</translation>
    </message>
    <message>
        <source>13 光纤选频远机</source>
        <translation>13 Fibre selective remote</translation>
    </message>
    <message>
        <source>18 光纤无线耦合近机</source>
        <translation>18 Fibre near-end, wireless coupling</translation>
    </message>
    <message>
        <source>19 移频宽带远机</source>
        <translation>19 Freq.-shift broadband remote</translation>
    </message>
    <message>
        <source>20 移频直接耦合选频近机</source>
        <translation>20 Freq.-shift near-end, direct coupling, selective</translation>
    </message>
    <message>
        <source>21 移频无线耦合选频近机</source>
        <translation>21 Freq.-shift near-end, wireless coupling, selective</translation>
    </message>
    <message>
        <source>强烈建议：设置参数不要使用全选</source>
        <translation>Strongly advised: do not use ALL to set parameters</translation>
    </message>
    <message>
        <source>双击【新设置使能】栏改变设置</source>
        <translation>Double-click the NewSetting column to change a setting</translation>
    </message>
    <message>
        <source>修改开关类变量参数使用双击</source>
        <translation>Double-click to change a switch parameter</translation>
    </message>
    <message>
        <source>本地下载程序</source>
        <translation>Local download</translation>
    </message>
    <message>
        <source>光纤远机远程下载程序</source>
        <translation>Remote via fibre</translation>
    </message>
    <message>
        <source>通过485远机下载程序</source>
        <translation>Remote via RS-485</translation>
    </message>
    <message>
        <source>默认值</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>直放站OMT-V01.17</source>
        <translation>Repeater OMT-V01.17</translation>
    </message>
    <message>
        <source>通信方式</source>
        <translation>Communication Mode</translation>
    </message>
    <message>
        <source>PC直连</source>
        <translation>PCLink</translation>
    </message>
    <message>
        <source>Modem(短信)</source>
        <translation>Modem(SM)</translation>
    </message>
    <message>
        <source>串口：</source>
        <translation>COM</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>自动获取</source>
        <translation>AutoGet</translation>
    </message>
    <message>
        <source>当前站点号</source>
        <translation>StationID</translation>
    </message>
    <message>
        <source>设备编号</source>
        <translation>Equip.ID</translation>
    </message>
    <message>
        <source>终端号码</source>
        <translation>StationTel</translation>
    </message>
    <message>
        <source>OMT-设备、网管信息</source>
        <translation>OMT-Management/Equip.Info</translation>
    </message>
    <message>
        <source>使用参量列表</source>
        <translation>Use CmdIndexTab</translation>
    </message>
    <message>
        <source>参量列表＋参数</source>
        <translation>CmdIndex + Para</translation>
    </message>
    <message>
        <source>获取参量列表</source>
        <translation>Get CmdIndex</translation>
    </message>
    <message>
        <source>获取所有参数</source>
        <translation>Get All Para</translation>
    </message>
    <message>
        <source>全自动获取参数</source>
        <translation>AutomaticGetAll</translation>
    </message>
    <message>
        <source>选择机型：</source>
        <translation>Select EquipStyle:</translation>
    </message>
    <message>
        <source>全选√</source>
        <translation>ALL</translation>
    </message>
    <message>
        <source>不选×</source>
        <translation>NONE</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>GET</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>SET</translation>
    </message>
    <message>
        <source>开站上报</source>
        <translation>Opening</translation>
    </message>
    <message>
        <source>巡检上报</source>
        <translation>Inspection</translation>
    </message>
    <message>
        <source>修复上报</source>
        <translation>Repair</translation>
    </message>
    <message>
        <source>配置变更上报</source>
        <translation>Config change</translation>
    </message>
    <message>
        <source>直连远端上报</source>
        <translation>Remote report</translation>
    </message>
    <message>
        <source>OMT-告警信息</source>
        <translation>OMT-Alarm</translation>
    </message>
    <message>
        <source>告警全打开√</source>
        <translation>AllEnable</translation>
    </message>
    <message>
        <source>告警全关闭×</source>
        <translation>AllDisable</translation>
    </message>
    <message>
        <source>告警主动回复</source>
        <translation>AlarmAutoReply</translation>
    </message>
    <message>
        <source>清除所有告警</source>
        <translation>ClearAllAlarm</translation>
    </message>
    <message>
        <source>告警状态:</source>
        <translation>AlarmState:</translation>
    </message>
    <message>
        <source>---正常</source>
        <translation>--NoFault</translation>
    </message>
    <message>
        <source>---故障</source>
        <translation>--Fault</translation>
    </message>
    <message>
        <source>OMT-设置参数</source>
        <translation>OMT-Seting</translation>
    </message>
    <message>
        <source>工厂测试模式</source>
        <translation>Test mode</translation>
    </message>
    <message>
        <source>OMT-采集参数</source>
        <translation>OMT-Status</translation>
    </message>
    <message>
        <source>连续查询</source>
        <translation>NoStopGet</translation>
    </message>
    <message>
        <source>间隔时间(秒)</source>
        <translation>Interval(s)</translation>
    </message>
    <message>
        <source>串口监视、串口助手</source>
        <translation>ComPortWatch</translation>
    </message>
    <message>
        <source>短信modem(COM1)监控</source>
        <translation>SMS modem(COM1)</translation>
    </message>
    <message>
        <source>光模块(COM1)监控</source>
        <translation>Optical(COM1)</translation>
    </message>
    <message>
        <source>外485(COM2)监控</source>
        <translation>Ext. 485(COM2)</translation>
    </message>
    <message>
        <source>内485(COM3)监控</source>
        <translation>Int. 485(COM3)</translation>
    </message>
    <message>
        <source>停止监控</source>
        <translation>StopComWatch</translation>
    </message>
    <message>
        <source>更改串口速率</source>
        <translation>SerailComPort Bitrate</translation>
    </message>
    <message>
        <source>CRC校验计算</source>
        <translation>CRC checksum</translation>
    </message>
    <message>
        <source>计算</source>
        <translation>Calc</translation>
    </message>
    <message>
        <source>重置包序号</source>
        <translation>Reset packet No.</translation>
    </message>
    <message>
        <source>工厂测试用工具</source>
        <translation>Factory tools</translation>
    </message>
    <message>
        <source>  ARM程序下载  </source>
        <translation>  ARM download  </translation>
    </message>
    <message>
        <source>选择操作：</source>
        <translation>Operation:</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>开始下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>校对时间</source>
        <translation>Set clock</translation>
    </message>
    <message>
        <source>总运行时间</source>
        <translation>Run time</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>核对器件ID</source>
        <translation>Check part ID</translation>
    </message>
    <message>
        <source>新站点编号</source>
        <translation>New StationID</translation>
    </message>
    <message>
        <source>上报号码</source>
        <translation>Report tel.</translation>
    </message>
    <message>
        <source>鉴权号码1</source>
        <translation>Auth. tel. 1</translation>
    </message>
    <message>
        <source>维护号码1</source>
        <translation>Service tel. 1</translation>
    </message>
    <message>
        <source>维护号码2</source>
        <translation>Service tel. 2</translation>
    </message>
    <message>
        <source>厂商代码</source>
        <translation>Maker code</translation>
    </message>
    <message>
        <source>设备型号</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>生产序列号</source>
        <translation>Serial No.</translation>
    </message>
    <message>
        <source>上行增益</source>
        <translation>UL gain</translation>
    </message>
    <message>
        <source>下行增益</source>
        <translation>DL gain</translation>
    </message>
    <message>
        <source>光补偿点(dBm,光纤机有效)</source>
        <translation>Opt. comp.(dBm, fibre)</translation>
    </message>
    <message>
        <source>电池充电门限</source>
        <translation>Charge limit</translation>
    </message>
    <message>
        <source>覆盖旧数据</source>
        <translation>Overwrite</translation>
    </message>
    <message>
        <source>置出厂标志</source>
        <translation>Factory flag</translation>
    </message>
    <message>
        <source>读旧数据</source>
        <translation>Read old data</translation>
    </message>
    <message>
        <source>光敏门禁开关</source>
        <translation>Light door</translation>
    </message>
    <message>
        <source>新LCD模块</source>
        <translation>New LCD module</translation>
    </message>
    <message>
        <source>  485程序下载  </source>
        <translation>  485 download  </translation>
    </message>
    <message>
        <source>模块类型：</source>
        <translation>Module type:</translation>
    </message>
    <message>
        <source>自定义功能地址(十六进制)</source>
        <translation>Own func. addr.(hex)</translation>
    </message>
    <message>
        <source>链路：</source>
        <translation>Link:</translation>
    </message>
    <message>
        <source>下行</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>上行</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>模块地址：</source>
        <translation>Module addr.:</translation>
    </message>
    <message>
        <source>读程序</source>
        <translation>Read back</translation>
    </message>
    <message>
        <source>  模块测试  </source>
        <translation>  Module test  </translation>
    </message>
    <message>
        <source>命令：</source>
        <translation>Command:</translation>
    </message>
    <message>
        <source>上行ATT：</source>
        <translation>UL ATT:</translation>
    </message>
    <message>
        <source>下行ATT：</source>
        <translation>DL ATT:</translation>
    </message>
    <message>
        <source>Addr：</source>
        <translation>Addr:</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>复位</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>CDMA一体化</source>
        <translation>CDMA integrated</translation>
    </message>
    <message>
        <source>ATT：</source>
        <translation>ATT:</translation>
    </message>
    <message>
        <source>ALC：</source>
        <translation>ALC:</translation>
    </message>
    <message>
        <source>信息提示</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>内容全部清除</source>
        <translation>Clear all</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>0---下行常开</source>
        <translation>0---Downlink always on</translation>
    </message>
    <message>
        <source>7---上行常开</source>
        <translation>7---Uplink always on</translation>
    </message>
    <message>
        <source>ATT模块</source>
        <translation>ATT module</translation>
    </message>
    <message>
        <source>功放模块</source>
        <translation>PA module</translation>
    </message>
    <message>
        <source>LNA模块</source>
        <translation>LNA module</translation>
    </message>
    <message>
        <source>双向ATT模块</source>
        <translation>Two-way ATT module</translation>
    </message>
    <message>
        <source>LNA/PA一体化模块</source>
        <translation>LNA/PA module</translation>
    </message>
    <message>
        <source>单路DC-DC电源</source>
        <translation>Single DC-DC supply</translation>
    </message>
    <message>
        <source>双路DC-DC电源</source>
        <translation>Dual DC-DC supply</translation>
    </message>
    <message>
        <source>485 AC-DC电源</source>
        <translation>485 AC-DC supply</translation>
    </message>
    <message>
        <source>TD功放模块</source>
        <translation>TD PA module</translation>
    </message>
    <message>
        <source>4选频模块</source>
        <translation>4-band selective module</translation>
    </message>
    <message>
        <source>1.4G移频功放</source>
        <translation>1.4G freq.-shift PA</translation>
    </message>
    <message>
        <source>变频器</source>
        <translation>Frequency converter</translation>
    </message>
    <message>
        <source>选段器</source>
        <translation>Band selector</translation>
    </message>
    <message>
        <source>话务量分析</source>
        <translation>Traffic analyser</translation>
    </message>
    <message>
        <source>CDMA带内移频</source>
        <translation>CDMA in-band freq. shift</translation>
    </message>
    <message>
        <source>信号源</source>
        <translation>Signal source</translation>
    </message>
    <message>
        <source>DET模块</source>
        <translation>DET module</translation>
    </message>
    <message>
        <source>查询模块状态</source>
        <translation>Query module state</translation>
    </message>
    <message>
        <source>设置ATT</source>
        <translation>Set ATT</translation>
    </message>
    <message>
        <source>设置频率</source>
        <translation>Set frequency</translation>
    </message>
    <message>
        <source>KVB模块写地址码</source>
        <translation>KVB module: write address</translation>
    </message>
    <message>
        <source>关闭射频</source>
        <translation>RF off</translation>
    </message>
    <message>
        <source>打开射频</source>
        <translation>RF on</translation>
    </message>
    <message>
        <source>查询模块软件版本号</source>
        <translation>Query software version</translation>
    </message>
    <message>
        <source>读模块序列号</source>
        <translation>Read serial number</translation>
    </message>
    <message>
        <source>读TD控制信息</source>
        <translation>Read TD control info</translation>
    </message>
    <message>
        <source>BV模块写地址</source>
        <translation>BV module: write address</translation>
    </message>
    <message>
        <source>清话务统计</source>
        <translation>Clear traffic counts</translation>
    </message>
    <message>
        <source>读频率信息</source>
        <translation>Read frequency info</translation>
    </message>
    <message>
        <source>选频模块</source>
        <translation>Selective module</translation>
    </message>
    <message>
        <source>设置ALC</source>
        <translation>Set ALC</translation>
    </message>
    <message>
        <source>模块复位</source>
        <translation>Module reset</translation>
    </message>
</context>
</TS>
