omt_fuzz_target(telnet omt_platform)
