#pragma once

// What the updater's tests stand on: a test certificate authority and a
// certificate for the product host, an HTTPS (or plain HTTP) server on the
// loopback address, release keys, and zip archives written entry by entry.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Crypto.h"
#include "support/Ed25519TestKey.h"
#include "support/FreePort.h"

namespace vel::test {

// ---- Keys and certificates -------------------------------------------------

inline EVP_PKEY* newKey(int type) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(type, nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(ctx);
    if (type == EVP_PKEY_EC) EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, NID_X9_62_prime256v1);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    return key;
}

// An Ed25519 key pair standing for a release key.
using ReleaseKey = Ed25519TestKey;

inline void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

inline X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    if (!issuer) {
        addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        const std::string san = std::string("DNS:") + commonName;
        addExtension(cert, issuer, NID_subject_alt_name, san.c_str());
        addExtension(cert, issuer, NID_ext_key_usage, "serverAuth");
    }
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

// A certificate authority of the test's own (caFile, for SSL_CERT_FILE) and a
// certificate it issued for `host`.
struct TestCertificates {
    std::string caFile;
    std::string certFile;
    std::string keyFile;

    TestCertificates(const std::filesystem::path& folder, const char* host) {
        EVP_PKEY* caKey = newKey(EVP_PKEY_EC);
        X509* ca = makeCertificate(caKey, "Vellora Test CA", nullptr, nullptr, 1);
        EVP_PKEY* key = newKey(EVP_PKEY_EC);
        X509* cert = makeCertificate(key, host, ca, caKey, 2);
        caFile = (folder / "ca.pem").string();
        certFile = (folder / "server.pem").string();
        keyFile = (folder / "server.key").string();
        FILE* f = std::fopen(caFile.c_str(), "w");
        PEM_write_X509(f, ca);
        std::fclose(f);
        f = std::fopen(certFile.c_str(), "w");
        PEM_write_X509(f, cert);
        std::fclose(f);
        f = std::fopen(keyFile.c_str(), "w");
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        X509_free(cert);
        X509_free(ca);
        EVP_PKEY_free(key);
        EVP_PKEY_free(caKey);
    }
};

// ---- A web server on the loopback address ---------------------------------------

// Answers each GET from a table of paths, one connection at a time, over TLS
// with the given certificate, or in plain HTTP without one.
class TestWebServer {
public:
    struct Answer {
        int status = 200;
        std::string location{};
        std::string body{};
        // A body read from this file instead (large archives).
        std::string bodyFile{};
    };

    TestWebServer(const std::string& certFile, const std::string& keyFile) {
        if (!certFile.empty()) {
            ctx_ = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_chain_file(ctx_, certFile.c_str());
            SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM);
        }
        listener_ = test::listenOnLoopback(0, port_);
        ::pipe2(stop_, O_CLOEXEC);
        thread_ = std::thread([this] { run(); });
    }
    ~TestWebServer() {
        char byte = 0;
        (void)!::write(stop_[1], &byte, 1);
        thread_.join();
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
        if (ctx_) SSL_CTX_free(ctx_);
    }
    TestWebServer(const TestWebServer&) = delete;
    TestWebServer& operator=(const TestWebServer&) = delete;

    std::uint16_t port() const { return port_; }
    void answer(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    int requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        return hits_[path];
    }

private:
    void run() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            serve(fd);
            ::close(fd);
        }
    }
    void serve(int fd) {
        SSL* ssl = nullptr;
        if (ctx_) {
            ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                return;
            }
        }
        const auto readSome = [&](char* buffer, int size) {
            return ssl ? SSL_read(ssl, buffer, size) : static_cast<int>(::read(fd, buffer, size));
        };
        const auto writeAll = [&](const char* data, std::size_t size) {
            while (size > 0) {
                const int n = ssl ? SSL_write(ssl, data, static_cast<int>(size))
                                  : static_cast<int>(::send(fd, data, size, MSG_NOSIGNAL));
                if (n <= 0) return false;
                data += n;
                size -= static_cast<std::size_t>(n);
            }
            return true;
        };
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const int n = readSome(buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
            // A TLS greeting to the plain server: nothing it could answer.
            if (!ssl && !(request[0] >= 'A' && request[0] <= 'Z')) break;
        }
        const std::size_t start = request.find(' ');
        const std::size_t end = request.find(' ', start + 1);
        const std::string path = start == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            ++hits_[path];
            auto found = answers_.find(path);
            if (found == answers_.end())
                answer.status = 404;
            else
                answer = found->second;
        }
        std::FILE* file = answer.bodyFile.empty() ? nullptr : std::fopen(answer.bodyFile.c_str(), "rb");
        std::uint64_t length = answer.body.size();
        if (file) length = std::filesystem::file_size(answer.bodyFile);
        std::string head = "HTTP/1.1 " + std::to_string(answer.status) +
                           " X\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n";
        if (!answer.location.empty()) head += "Location: " + answer.location + "\r\n";
        head += "\r\n";
        bool ok = writeAll(head.data(), head.size());
        if (file) {
            std::vector<char> chunk(1 << 16);
            while (ok) {
                const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
                if (n == 0) break;
                ok = writeAll(chunk.data(), n);
            }
            std::fclose(file);
        } else if (ok) {
            writeAll(answer.body.data(), answer.body.size());
        }
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
    }

    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, int> hits_;
    std::thread thread_;
};

// ---- Zip archives ------------------------------------------------------------------

struct ZipEntry {
    enum class Type { file, folder, link };
    std::string name{};
    Type type = Type::file;
    // The file's bytes, or the link's target.
    std::string content{};
    int mode = 0644;
    // A file of this many zero bytes instead of `content` (written in pieces).
    std::uint64_t zeros = 0;
};

inline void writeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    archive_write_open_filename(zip, path.c_str());
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        if (e.type == ZipEntry::Type::folder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else if (e.type == ZipEntry::Type::link) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, e.content.c_str());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.zeros ? e.zeros : e.content.size()));
        }
        archive_write_header(zip, entry);
        if (e.type == ZipEntry::Type::file) {
            if (e.zeros) {
                const std::string chunk(1 << 20, '\0');
                for (std::uint64_t left = e.zeros; left > 0;) {
                    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
                    archive_write_data(zip, chunk.data(), n);
                    left -= n;
                }
            } else {
                archive_write_data(zip, e.content.data(), e.content.size());
            }
        }
        archive_entry_free(entry);
    }
    archive_write_close(zip);
    archive_write_free(zip);
}

}  // namespace vel::test
