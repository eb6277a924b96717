// Registration of the server with the service manager (systemd): a socket unit that listens for
// clients and a service unit that starts "quorveld -embedding" on the first connection, enabled
// for the sockets target, plus a small record naming the class, its ProgIDs and the version.
//
// Machine-wide (for root) the units go to /etc/systemd/system and the record to
// /etc/quorvel/registration; per user to the user's systemd configuration folder and
// ~/.config/quorvel/registration. Every path may be placed under a root folder (for images and
// tests). Registering replaces earlier files whole; unregistering removes them (missing ones are
// fine) and leaves the folders. Failures raise RegistrationError carrying a 32-bit result code.
// The service manager is not told: `systemctl daemon-reload` and starting the socket (or the next
// boot or login) make the registration take effect.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace Quorvel_v4 {

enum class RegistrationScope { kMachine, kUser };

// The port of the machine-wide socket unit; per-user units listen on a Unix socket in the
// user's runtime folder instead, so that users do not compete for a port.
inline constexpr unsigned kDefaultPort = 8270;

// Fixed identifiers of the creator class, the server application and its interface description.
inline constexpr const char* kCreatorClassId = "{BFA72FEA-BCAD-4071-A471-A23738E64EFC}";
inline constexpr const char* kAppId = "{18F3E4A7-22D6-40AA-8250-5AA06EEDA7BC}";
inline constexpr const char* kTypeLibraryId = "{A561E3C2-6CEB-460C-B61B-788CC9DEEA79}";

class RegistrationError : public std::runtime_error {
 public:
  RegistrationError(unsigned code, const std::string& reason)
      : std::runtime_error(reason), code_(code) {}
  unsigned code() const { return code_; }

 private:
  unsigned code_;
};

struct RegistrationPaths {
  std::filesystem::path unitFolder;
  std::filesystem::path recordFile;

  std::filesystem::path socketUnit() const { return unitFolder / "quorveld.socket"; }
  std::filesystem::path serviceUnit() const { return unitFolder / "quorveld.service"; }
  std::filesystem::path enableLink() const {
    return unitFolder / "sockets.target.wants" / "quorveld.socket";
  }
};

// Where the files of `scope` go under `root` ("/" for the real system). The per-user folders
// follow XDG_CONFIG_HOME, else HOME; raises RegistrationError when neither is set.
RegistrationPaths registrationPaths(RegistrationScope scope, const std::filesystem::path& root);

// The scope for this process: machine-wide for root, per user otherwise.
RegistrationScope currentScope();

// Writes the units and the record; `server` is the full path of the quorveld executable.
void registerServer(const RegistrationPaths& paths, RegistrationScope scope,
                    const std::string& server);
void unregisterServer(const RegistrationPaths& paths);

// The texts written, for tests and for documentation.
std::string socketUnitText(RegistrationScope scope);
std::string serviceUnitText(RegistrationScope scope, const std::string& server);
std::string registrationRecordText(RegistrationScope scope, const std::string& server);

}  // namespace Quorvel_v4
