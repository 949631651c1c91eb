// The configure step refuses the arrows the layers forbid: the protocol library reaching for the
// form model, and the example program linking it, directly or through another library.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Configured {
  bool ok = false;
  std::string out;
};

// Configures a scratch project holding `body` after the layer table.
Configured Configure(const std::string& name, const std::string& body) {
  const fs::path dir = fs::temp_directory_path() / ("omt-arrows-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "x.cpp") << "int main() { return 0; }\n";
  std::ofstream(dir / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.25)\nproject(arrows LANGUAGES CXX)\n"
                                           "include(" OMT_SOURCE_DIR "/cmake/OmtTargets.cmake)\n"
                                        << body;
  const std::string cmd = "'" OMT_CMAKE "' -S '" + dir.string() + "' -B '" + (dir / "build").string() + "' 2>&1";
  Configured c;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return c;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) c.out.append(buf, n);
  const int st = pclose(p);
  c.ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
  fs::remove_all(dir);
  return c;
}

}  // namespace

TEST(Arrows, theFormModelIsRefusedToTheProtocolAndToTheExampleEvenThroughAnotherLibrary) {
  struct Case {
    const char* name;
    const char* body;
    const char* refusal;  // nullptr: configures
  } cases[] = {
      {"protocol", "omt_library(omt_protocol SOURCES x.cpp DEPS omt_formmodel)\n",
       "omt_protocol may not depend on omt_formmodel"},
      {"direct", "omt_program(omt-read-example SOURCES x.cpp DEPS omt_formmodel)\n",
       "omt-read-example may not depend on omt_formmodel"},
      {"through",
       // A library that links the form model past the layer table, as a careless edit could.
       "add_library(omt_definitions STATIC x.cpp)\ntarget_link_libraries(omt_definitions PUBLIC omt_formmodel)\n"
       "omt_program(omt-read-example SOURCES x.cpp DEPS omt_definitions)\n",
       "omt-read-example may not depend on omt_formmodel"},
      {"qt", "omt_program(omt-read-example SOURCES x.cpp DEPS Qt6::Core)\n", "only the window may use Qt"},
      {"allowed",
       "omt_library(omt_protocol SOURCES x.cpp DEPS omt_codec)\n"
       "omt_program(omt-read-example SOURCES x.cpp DEPS omt_protocol)\n",
       nullptr},
  };
  for (const auto& c : cases) {
    const auto r = Configure(c.name, c.body);
    if (!c.refusal) {
      EXPECT_TRUE(r.ok) << c.name << "\n" << r.out;
      continue;
    }
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.out.find(c.refusal), std::string::npos) << c.name << "\n" << r.out;
  }
}
