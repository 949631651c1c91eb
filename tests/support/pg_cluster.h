#pragma once
// A throw-away PostgreSQL server for a test: initdb and pg_ctl in a temporary folder, listening
// on loopback at a free port, stopped and removed at the end. The server refuses to run as
// root, so under root (CI) it runs as the unprivileged user "nobody" in a folder that user owns.
//
// A test that needs it calls OMT_NEED_PG(cluster): with CI set in the environment a server that
// does not start fails the test; elsewhere the test is skipped with the reason.
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace omt::testing {

class PgCluster {
 public:
  PgCluster() = default;
  ~PgCluster() {
    Stop();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // Creates the cluster on the first call and starts the server; false with Why() on failure.
  bool Start() {
    if (running_) return true;
    if (dir_.empty() && !Create()) return false;
    if (Run({Bin("pg_ctl"), "-D", Data(), "-l", dir_ + "/server.log", "-w", "-t", "30", "-o", ServerOptions(),
             "start"}) != 0)
      return Failed("pg_ctl start failed: " + Tail(dir_ + "/server.log") + Tail(dir_ + "/run.log"));
    running_ = true;
    return true;
  }

  // Stops the server at once, as a crash or a pulled cable would look to a client.
  void Stop() {
    if (!running_) return;
    Run({Bin("pg_ctl"), "-D", Data(), "-m", "immediate", "-w", "stop"});
    running_ = false;
  }

  bool Running() const { return running_; }
  const std::string& Why() const { return why_; }
  int Port() const { return port_; }

  std::string Url(const std::string& database) const {
    return "postgresql://omt@127.0.0.1:" + std::to_string(port_) + "/" + database;
  }

  // A fresh database named `name` (letters, digits and '_' only); false with Why() on failure.
  bool CreateDatabase(const std::string& name) {
    PGconn* c = PQconnectdb(Url("postgres").c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    if (ok) {
      PGresult* r = PQexec(c, ("DROP DATABASE IF EXISTS " + name).c_str());
      PQclear(r);
      r = PQexec(c, ("CREATE DATABASE " + name).c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    }
    if (!ok) why_ = PQerrorMessage(c);
    PQfinish(c);
    return ok;
  }

 private:
  static std::string BinDir() {
    if (const char* d = std::getenv("OMT_PG_BIN")) return d;
    return "/usr/lib/postgresql/15/bin";
  }
  static std::string Bin(const std::string& name) { return BinDir() + "/" + name; }
  std::string Data() const { return dir_ + "/data"; }

  std::string ServerOptions() const {
    // Speed and a small footprint; commits stay synchronous, so an immediate stop (a test of a
    // server that goes away) loses nothing that was committed.
    return "-p " + std::to_string(port_) + " -k " + dir_ +
           " -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off"
           " -c shared_buffers=16MB -c max_connections=40";
  }

  bool Failed(const std::string& why) {
    why_ = why;
    return false;
  }

  static std::string Tail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
  }

  static int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port = ntohs(a.sin_port);
    ::close(fd);
    return port;
  }

  bool Create() {
    if (::access(Bin("initdb").c_str(), X_OK) != 0) return Failed("no PostgreSQL server programs in " + BinDir());
    char tmpl[] = "/tmp/omt-pg-XXXXXX";
    if (!::mkdtemp(tmpl)) return Failed("cannot make a temporary folder");
    dir_ = tmpl;
    if (::geteuid() == 0) {
      const passwd* pw = ::getpwnam("nobody");
      if (!pw) return Failed("running as root and there is no user \"nobody\" to run the server as");
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
      if (::chown(dir_.c_str(), uid_, gid_) != 0) return Failed("cannot give " + dir_ + " to nobody");
    }
    port_ = FreePort();
    if (port_ == 0) return Failed("no free port on loopback");
    if (Run({Bin("initdb"), "-D", Data(), "-U", "omt", "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync"}) != 0)
      return Failed("initdb failed: " + Tail(dir_ + "/run.log"));
    return true;
  }

  // Runs a server program in the folder, as "nobody" when we are root; its output goes to run.log.
  int Run(std::vector<std::string> args) {
    if (::geteuid() == 0) {
      const bool runuser = ::access("/usr/sbin/runuser", X_OK) == 0 || ::access("/sbin/runuser", X_OK) == 0;
      const std::vector<std::string> as =
          runuser ? std::vector<std::string>{"runuser", "-u", "nobody", "--"}
                  : std::vector<std::string>{"setpriv", "--reuid=" + std::to_string(uid_),
                                             "--regid=" + std::to_string(gid_), "--clear-groups"};
      args.insert(args.begin(), as.begin(), as.end());
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = dir_ + "/run.log";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      ::close(0);
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
  std::string why_;
  int port_ = 0;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool running_ = false;
};

}  // namespace omt::testing

// Fails (CI set) or skips (elsewhere) the test when the throw-away server is not running.
#define OMT_NEED_PG(cluster)                                                                    \
  do {                                                                                          \
    if (!(cluster).Running()) {                                                                 \
      if (std::getenv("CI")) FAIL() << "PostgreSQL did not start: " << (cluster).Why();         \
      GTEST_SKIP() << "PostgreSQL did not start, so this test is skipped: " << (cluster).Why(); \
    }                                                                                           \
  } while (0)
