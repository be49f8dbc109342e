// Writes the public half of a key pair made now, in the form the
// update-signing key file holds it (base64 of the minisign public-key file),
// and prints its key id as minisign prints it. The secret half is dropped:
// the configure test only needs a key that the build can embed.
#include <cstdio>
#include <fstream>

#include "updater/tests/minisign_test_key.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s KEY_FILE\n", argv[0]);
    return 2;
  }
  lumenkiln::updater::testing::MinisignTestKey key;
  std::ofstream(argv[1], std::ios::binary) << key.public_key_base64();
  const auto& id = key.key_id();
  for (std::size_t i = id.size(); i-- > 0;) std::printf("%02X", id[i]);
  std::printf("\n");
  return 0;
}
