#include "SshKeyFiles.h"

#include "KnownHosts.h"

#include <openssl/evp.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

std::vector<std::string> DefaultKeyFiles() {
    std::vector<std::string> files;
    for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        const std::string path = SshDirectory() + "/" + name;
        if (::access(path.c_str(), R_OK) == 0) files.push_back(path);
    }
    return files;
}

bool KeyFileEncrypted(const std::string& file) {
    std::ifstream in(file);
    std::string line, body;
    bool openssh = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find("ENCRYPTED") != std::string::npos) return true;
        if (line == "-----BEGIN OPENSSH PRIVATE KEY-----") {
            openssh = true;
            continue;
        }
        if (line.rfind("-----END", 0) == 0) break;
        if (openssh) body += line;
        // Only the header is needed: magic, then the cipher's name.
        if (body.size() >= 64) break;
    }
    if (!openssh || body.size() < 4) return false;
    body.resize(body.size() / 4 * 4);
    std::string bytes(body.size(), '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(body.data()), int(body.size()));
    const std::string magic("openssh-key-v1\0", 15);
    if (n < int(magic.size() + 4) || bytes.compare(0, magic.size(), magic) != 0) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + magic.size();
    const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
    const std::string cipher = bytes.substr(magic.size() + 4, length);
    return cipher != "none";
}
