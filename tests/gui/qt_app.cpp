// One QApplication for the whole suite, drawing off-screen so that ctest needs no display. The
// off-screen display has two screens side by side: a desktop's and a laptop's.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QFile>
#include <QString>
#include <filesystem>

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const auto dir = std::filesystem::temp_directory_path();
    config_ = QString::fromStdString((dir / ("omt_gui_screens_" + std::to_string(::getpid()) + ".json")).string());
    QFile f(config_);
    if (f.open(QIODevice::WriteOnly))
      f.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1200, "logicalDpi": 96},
                              {"name": "laptop", "x": 1920, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96}]})");
    f.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config_).toLocal8Bit());
    app_ = new QApplication(argc_, argv_);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
    QFile::remove(config_);
  }

 private:
  int argc_ = 1;
  char name_[16] = "omt_tests_gui";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
  QString config_;
};

[[maybe_unused]] ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
