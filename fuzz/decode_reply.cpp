// Any frame that passes the CRC check into the reply decoder, with the shipped GSM definitions
// and a full parameter list: no crash, no write outside the grids' rows or the value image.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "console/grid_view.h"
#include "console/link_view.h"
#include "console/requests.h"
#include "definitions/load.h"
#include "platform/data_folder.h"
#include "protocol/codec/frame.h"
#include "protocol/repeater.h"

namespace {

struct World {
  omt::ui::MainForm form;
  omt::protocol::Link link;
  omt::console::LinkView linkView{form, link};
  omt::protocol::Repeater repeater{link};
  omt::console::GridView repeaterView{form, repeater, link.Events()};
  World() {
    omt::defs::ParaDefStore store{};
    omt::defs::ValueImage image;
    // The data files sit beside the program in the build's bin folder; the fuzzing script runs it
    // from the repository's root.
    const auto data = omt::platform::DefaultDataFolders();
    if (!data.Found()) std::abort();
    const std::filesystem::path from(data.data);
    auto dir = std::filesystem::temp_directory_path() / "omt-fuzz-decode";
    std::filesystem::create_directories(dir);
    std::error_code ec;
    std::filesystem::copy_file(from / "EG_menu.txt", dir / "EG_menu.txt",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (!omt::defs::LoadDefinitions(dir, omt::defs::kGsmFiles, store, image).ok()) std::abort();
    repeater.SetDefinitions(store);
    std::string err;
    int line = 0;
    if (!repeater.LoadModelTable((from / "机型文件/光纤选频远机.txt").string(),
                                 omt::console::TargetFromForm(form, link), &err, &line))
      std::abort();
    form.Alarm_ACK.SetChecked(true);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* w = new World;
  if (size < 2) return 0;
  // First byte: decoder state to start from (list fetching, page expected).
  w->repeater.ListFetching = data[0] & 1;
  w->repeater.ListPage = 1 + (data[0] >> 1) % 4;
  w->repeater.ListPages = 1;
  std::vector<uint8_t> frame(data + 1, data + size);
  if (frame.size() > 300) frame.resize(300);
  frame.resize(frame.size() + 3);
  omt::codec::AppendCrc(frame.data(), frame.size() - 3);
  frame.back() = 0x7E;
  w->link.AcceptFrame(frame.data(), frame.size());
  // The pane's lines go with the input that wrote them: memory kept from one input to the next
  // makes libFuzzer look for leaks after every input, which costs more than the input.
  w->form.Memo1.Clear();
  if (w->repeater.ListCount() > omt::defs::ParaList::kMax) std::abort();
  return 0;
}
