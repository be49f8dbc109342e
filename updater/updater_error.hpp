#pragma once

#include <string_view>

namespace lumenkiln::updater {

// Why the updater could not be built, check, download or install.
enum class UpdaterError {
  // Building: an endpoint is not an https URL.
  InsecureEndpoint = 1,
  // Building: no endpoint is configured.
  NoEndpoints,
  // Building: the current version is not a semantic version.
  InvalidCurrentVersion,
  // Building: the configured public key is not a minisign public key.
  InvalidPublicKey,
  // Building: a configured request header cannot be sent.
  InvalidHeader,
  // Check or download: no response (connection, TLS or transfer failure).
  Network,
  // Check or download: the request's time limit passed.
  TimedOut,
  // Check or download: the final response's status is outside 200 to 299
  // (a redirect that the redirect policy stopped included).
  BadStatus,
  // Check or download: the response announces or sends more than the
  // updater takes (1 MiB of manifest, the build's limit of release file).
  TooLarge,
  // Check: the body is not a valid release manifest.
  InvalidManifest,
  // Check: a newer release has no entry for this platform.
  NoPlatformEntry,
  // Download or install: the signature is malformed, made with another key,
  // or does not verify the file or its trusted comment.
  BadSignature,
  // Download or install: the trusted comment states no version.
  SignedVersionMissing,
  // Download or install: the trusted comment states another version.
  SignedVersionMismatch,
  // Install: the release file is not an executable of this system.
  NotAnExecutable,
  // Install: the executable's path no longer names the running file (it
  // was replaced, moved or deleted since the program started).
  InstallTargetChanged,
  // Install: the executable's folder does not let this process create and
  // rename files in it (permissions, a read-only mount).
  InstallFolderNotWritable,
  // Install: the running executable could not be found or replaced.
  InstallFailed,
};

std::string_view updater_error_message(UpdaterError error);

}  // namespace lumenkiln::updater
