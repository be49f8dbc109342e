/*
 * Maps each UpdaterError to a fixed English phrase through a switch in which every case returns.
 */
#include "updater/updater_error.hpp"

namespace lumenkiln::updater {

// The views refer to string literals, which last as long as the program, so a caller may keep one
// without copying it. The switch has no default, which lets compilers that check enum switches
// point out an enumerator added without a message.
std::string_view updater_error_message(UpdaterError error) {
  switch (error) {
    case UpdaterError::InsecureEndpoint:
      return "the update endpoint is not an https URL";
    case UpdaterError::NoEndpoints:
      return "no update endpoint is configured";
    case UpdaterError::InvalidCurrentVersion:
      return "the current version is not a semantic version";
    case UpdaterError::InvalidPublicKey:
      return "the update public key is not a minisign public key";
    case UpdaterError::InvalidHeader:
      return "an update request header is not valid";
    case UpdaterError::Network:
      return "the update server could not be reached";
    case UpdaterError::TimedOut:
      return "the update request timed out";
    case UpdaterError::BadStatus:
      return "the update server answered with an unexpected status";
    // Worded as "answer" because the same error covers a manifest and a release file.
    case UpdaterError::TooLarge:
      return "the update server's answer is larger than the updater takes";
    case UpdaterError::InvalidManifest:
      return "the release manifest is not valid";
    case UpdaterError::NoPlatformEntry:
      return "the release has no file for this platform";
    case UpdaterError::BadSignature:
      return "the release file's signature does not verify";
    case UpdaterError::SignedVersionMissing:
      return "the release file's signature states no version";
    case UpdaterError::SignedVersionMismatch:
      return "the release file's signature was made for another version";
    case UpdaterError::NotAnExecutable:
      return "the release file is not an executable of this system";
    case UpdaterError::InstallTargetChanged:
      return "the executable's path no longer names the running program";
    case UpdaterError::InstallFolderNotWritable:
      return "the executable's folder cannot be written";
    case UpdaterError::InstallFailed:
      return "the running executable could not be replaced";
  }
  // Reached only by a value that is no enumerator, such as 0, since the enumeration starts at 1.
  // Without it such a value would run off the end of the function, which is undefined behaviour.
  return "unknown updater error";
}

}  // namespace lumenkiln::updater
