// omtctl image: a firmware file opened as the firmware page opens it, its default configuration
// listed, and the binary or HEX form of it written out.
#include <cstdio>

#include "app/omtctl/cli.h"
#include "console/texts.h"
#include "loader/arm_page.h"
#include "loader/image_writers.h"

namespace omt::ctl {
namespace {

int Image(Cli& cli) {
  const auto& o = cli.opt();
  if (o.args.size() != 1) return cli.UsageError("image wants one file");
  auto& console = cli.core().console;
  auto& events = cli.core().link.Events();
  std::vector<Message> listing;
  const int sub = events.Subscribe([&listing](const protocol::Event& e) {
    if (auto* l = std::get_if<protocol::ImageListed>(&e)) listing = l->lines;
  });
  // The failure line goes to standard error with the other pane lines.
  const bool opened = console.OpenImage(o.args[0]);
  events.Unsubscribe(sub);
  if (!opened) return kUsageError;
  const auto& image = console.ArmImage();
  if (auto bin = o.own.find("bin"); bin != o.own.end()) {
    if (!loader::WriteBinaryFile(image, bin->second)) return cli.Fail(kUsageError, "cannot write " + bin->second);
    return kOk;
  }
  if (auto hex = o.own.find("hex"); hex != o.own.end()) {
    if (!loader::WriteHexFile(image, hex->second)) return cli.Fail(kUsageError, "cannot write " + hex->second);
    return kOk;
  }
  if (o.json) {
    std::printf("%s\n", loader::ImageJson(image).c_str());
    return kOk;
  }
  for (const Message& line : listing) std::printf("%s\n", console::Text(line).c_str());
  return kOk;
}

bool ImageOption(Options& o, const std::string& arg, const std::function<bool(std::string*)>& value, bool* bad) {
  if (arg != "--bin" && arg != "--hex") return false;
  std::string out;
  *bad = !value(&out) || out.empty() || o.own.count("bin") || o.own.count("hex");
  o.own[arg.substr(2)] = out;
  return true;
}

const CommandRegistration kImage{
    {"image",
     "  image FILE [--bin OUT | --hex OUT]\n"
     "                                list a firmware file's default configuration (--json:\n"
     "                                one object), or write it as a binary or HEX file\n",
     60, &Image, &ImageOption, false}};

}  // namespace
}  // namespace omt::ctl
