/*
 * Writes and removes the files that register quorveld with systemd. registrationPaths picks the
 * unit folder and record file for a scope under a root folder, and the three text builders produce
 * the socket unit, the service unit and the record. registerServer writes them one by one, each
 * moved into place from a temporary file. Any failing step raises RegistrationError through fail,
 * so the steps after it are not carried out. unregisterServer removes the same files and treats
 * missing ones as already gone.
 */
#include "host/registration.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "host/command_line.h"

namespace Quorvel_v4 {
namespace fs = std::filesystem;
namespace {

// The result codes a failure is reported with: access denied for permission problems, general
// failure for everything else.
constexpr unsigned kAccessDenied = 0x80070005u;
constexpr unsigned kFail = 0x80004005u;

// Permission failures and a read-only file system are reported as access denied, and every other
// error, for example a full disk, as general failure. The message is `what` followed by the
// system's text for the error.
[[noreturn]] void fail(const std::error_code& error, const std::string& what) {
  const bool denied = error == std::errc::permission_denied ||
                      error == std::errc::operation_not_permitted ||
                      error == std::errc::read_only_file_system;
  throw RegistrationError(denied ? kAccessDenied : kFail, what + ": " + error.message());
}

// `path` under `root`, however absolute `path` is.
fs::path underRoot(const fs::path& root, const fs::path& path) {
  // relative_path drops the leading "/", so root "/" with "/etc/systemd/system" stays
  // "/etc/systemd/system", while root "/tmp/img" gives "/tmp/img/etc/systemd/system".
  return root / path.relative_path();
}

// A path as one word of a unit file's command line: quoted, with the characters the unit file
// syntax gives a meaning escaped.
std::string unitWord(const std::string& text) {
  // For example, /opt/a%b"c becomes "/opt/a%%b\"c". The doubled % stops systemd from reading a
  // specifier, and the surrounding quotes keep a path with spaces as one word.
  std::string out = "\"";
  for (const char c : text) {
    if (c == '%') {
      out += "%%";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Writes `text` to a temporary file beside `path`, then moves it into place, so a reader sees
// the old file or the new one, never half of one.
void writeFile(const fs::path& path, const std::string& text) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) fail(error, "cannot create " + path.parent_path().string());
  // The temporary file sits in the same folder as the target, so the rename stays on one file
  // system and replaces the target in one step. If the rename fails, the temporary file is deleted
  // before the error is raised.
  const fs::path temporary = path.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out)
      fail(std::error_code(errno, std::generic_category()), "cannot write " + temporary.string());
    out << text;
    out.close();
    if (!out)
      fail(std::error_code(errno, std::generic_category()), "cannot write " + temporary.string());
  }
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary);
    fail(error, "cannot replace " + path.string());
  }
}

void removeFile(const fs::path& path) {
  std::error_code error;
  // A file that is already missing is not an error, so unregistering twice, or after a partial
  // registration, still succeeds.
  fs::remove(path, error);
  if (error && error != std::errc::no_such_file_or_directory)
    fail(error, "cannot remove " + path.string());
}

}  // namespace

RegistrationPaths registrationPaths(RegistrationScope scope, const fs::path& root) {
  if (scope == RegistrationScope::kMachine) {
    return {underRoot(root, "/etc/systemd/system"), underRoot(root, "/etc/quorvel/registration")};
  }
  fs::path config;
  // Only absolute values count. A relative XDG_CONFIG_HOME falls through to HOME, so with
  // HOME=/home/u the units go to /home/u/.config/systemd/user.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    config = fs::path(home) / ".config";
  } else {
    throw RegistrationError(kFail, "neither XDG_CONFIG_HOME nor HOME names the user's folder");
  }
  return {underRoot(root, config / "systemd" / "user"),
          underRoot(root, config / "quorvel" / "registration")};
}

RegistrationScope currentScope() {
  // This uses the effective uid, so a program run through sudo registers machine-wide.
  return ::geteuid() == 0 ? RegistrationScope::kMachine : RegistrationScope::kUser;
}

std::string socketUnitText(RegistrationScope scope) {
  // Here "%t" is written unescaped, unlike the path in unitWord, so that systemd expands it into
  // the user's runtime folder.
  const std::string listen = scope == RegistrationScope::kMachine
                                 ? "127.0.0.1:" + std::to_string(kDefaultPort)
                                 : "%t/quorveld.sock";
  return "# Written by \"quorveld /r\"; removed by \"quorveld /u\".\n"
         "[Unit]\n"
         "Description=Quorvel drug-information server (socket)\n"
         "\n"
         "[Socket]\n"
         "ListenStream=" +
         listen +
         "\n"
         "NoDelay=true\n"
         "\n"
         "[Install]\n"
         "WantedBy=sockets.target\n";
}

// ExecStart is the quoted executable path followed by the -embedding argument that the
// socket-started service runs with.
std::string serviceUnitText(RegistrationScope scope, const std::string& server) {
  std::string text =
      "# Written by \"quorveld /r\"; removed by \"quorveld /u\".\n"
      "[Unit]\n"
      "Description=Quorvel drug-information server\n"
      "Requires=quorveld.socket\n"
      "After=quorveld.socket\n"
      "\n"
      "[Service]\n"
      "Type=simple\n"
      "ExecStart=" +
      unitWord(server) +
      " -embedding\n"
      "NoNewPrivileges=true\n";
  if (scope == RegistrationScope::kMachine) {
    // The machine-wide server needs no privileges: it only reads the data files its clients
    // name, which must therefore be readable by everyone.
    text +=
        "DynamicUser=true\n"
        "ProtectSystem=strict\n"
        "ProtectHome=read-only\n";
  }
  return text;
}

std::string registrationRecordText(RegistrationScope scope, const std::string& server) {
  std::string text =
      "# Written by \"quorveld /r\"; removed by \"quorveld /u\".\n"
      "[Quorvel_Creator]\n"
      "Description=Quorvel_Creator Class\n";
  text += "CLSID=" + std::string(kCreatorClassId) + "\n";
  text +=
      "ProgID=Quorvel5.Quorvel_Creator.1\n"
      "VersionIndependentProgID=Quorvel5.Quorvel_Creator\n"
      "CurVer=Quorvel5.Quorvel_Creator.1\n";
  text += "AppID=" + std::string(kAppId) + "\n";
  text += "AppName=Quorvel5\n";
  text += "TypeLib=" + std::string(kTypeLibraryId) + "\n";
  text +=
      "TypeLibName=Quorvel5\n"
      "TypeLibDescription=Quorvel v5 Type Library\n"
      "TypeLibVersion=1.0\n";
  text += "Version=" + std::string(kServerVersion) + "\n";
  // Unlike ExecStart, the Server value is written as given, with no quoting or escaping.
  text += "Server=" + server + "\n";
  text +=
      std::string("Scope=") + (scope == RegistrationScope::kMachine ? "machine" : "user") + "\n";
  text += "Units=quorveld.socket quorveld.service\n";
  return text;
}

void registerServer(const RegistrationPaths& paths, RegistrationScope scope,
                    const std::string& server) {
  // The service unit is written before the socket unit that starts it, and the record is written
  // last. So the record is written only after both units and the enable link have been written
  // without error.
  writeFile(paths.serviceUnit(), serviceUnitText(scope, server));
  writeFile(paths.socketUnit(), socketUnitText(scope));
  std::error_code error;
  fs::create_directories(paths.enableLink().parent_path(), error);
  if (error) fail(error, "cannot create " + paths.enableLink().parent_path().string());
  // Relative, so that it holds wherever the root folder is mounted.
  removeFile(paths.enableLink());
  // create_symlink fails when the link already exists, which is why the old link is removed just
  // before. The target "../quorveld.socket" is resolved from sockets.target.wants to the socket
  // unit beside it.
  fs::create_symlink(fs::path("..") / "quorveld.socket", paths.enableLink(), error);
  if (error) fail(error, "cannot create " + paths.enableLink().string());
  writeFile(paths.recordFile, registrationRecordText(scope, server));
}

void unregisterServer(const RegistrationPaths& paths) {
  // The enable link goes first, then the units it points to, then the record.
  removeFile(paths.enableLink());
  removeFile(paths.socketUnit());
  removeFile(paths.serviceUnit());
  removeFile(paths.recordFile);
}

}  // namespace Quorvel_v4
