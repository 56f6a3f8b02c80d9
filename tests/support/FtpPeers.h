// Real FTP servers on 127.0.0.1 (or behind a RateLimitedLine) for tests and benchmarks: pyftpdlib,
// and vsftpd logged into as a throwaway system user. Ports are picked at run time, so any number of
// servers may run at once.
//
//   PyFtpdServer server;              // or VsftpdServer (needs root)
//   if (!server.Running()) GTEST_SKIP() << server.Error();
//   ... log in with User() / Password() at Host():Port(); uploads land in
//   Root(); passive data ports come from PassiveLow()..PassiveHigh().
//
// Construction waits until the server greets on its port; destruction stops
// it by its process id and removes what it made (files, the vsftpd user).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

class FtpPeer {
public:
    virtual ~FtpPeer();
    FtpPeer(const FtpPeer&) = delete;
    FtpPeer& operator=(const FtpPeer&) = delete;

    bool Running() const { return Pid > 0; }
    // Why the server is not running; empty while it is.
    const std::string& Error() const { return Failure; }

    const std::string& Name() const { return ServerName; }
    const std::string& Host() const { return Address; }
    uint16_t Port() const { return ListenPort; }
    const std::string& User() const { return UserName; }
    const std::string& Password() const { return UserPassword; }
    // The directory a login starts in: where an upload of "x" is stored as Root() + "/x".
    const std::string& Root() const { return RootDir; }
    uint16_t PassiveLow() const { return PasvLow; }
    uint16_t PassiveHigh() const { return PasvHigh; }
    // "ftp://user:password@127.0.0.1:port/" for tools such as curl.
    std::string Url() const;

protected:
    explicit FtpPeer(std::string name);
    // Makes the private scratch directory and picks the ports.
    bool Prepare();
    // The same, with a writable Root() for user "tester", password "secret".
    bool PrepareTester();
    // Runs argv in its own process group and waits for the 220 greeting
    // (with a TLS greeting, only until the port takes connections).
    bool Start(const char* const* argv, bool plainGreeting = true);
    void Stop();
    // A system user unique to this object (name from prefix) with its home
    // in Root(); deleted again with the object.
    bool CreateUser(const std::string& prefix);

    std::string ServerName;
    std::string Address = "127.0.0.1";
    std::string Namespace; // a network namespace's file to run the server in
    std::string Scratch;   // owned by this object, removed at the end
    std::string RootDir;
    std::string UserName;
    std::string UserPassword;
    uint16_t ListenPort = 0;
    uint16_t PasvLow = 0;
    uint16_t PasvHigh = 0;
    pid_t Pid = -1;
    std::string Failure;
    bool UserCreated = false;
};

enum class FtpTls { None, Explicit, Implicit };

class RateLimitedLine;

// pyftpdlib with a writable root, user "tester". With explicit TLS (the
// only kind it serves) it insists on it for logins and data. Behind a
// line, it listens on the line's far side: Host() is the line's peer
// address, and uploads cross the line at its rate.
class PyFtpdServer : public FtpPeer {
public:
    static bool Available(FtpTls tls = FtpTls::None);
    explicit PyFtpdServer(FtpTls tls = FtpTls::None, const std::string& certFile = {},
                          const std::string& keyFile = {}, const RateLimitedLine* line = nullptr);
};

// pyftpdlib that reads uploads at readLimit bytes a second, as a slow
// upstream line would take them; plain FTP, user "tester".
class ThrottledPyFtpdServer : public FtpPeer {
public:
    explicit ThrottledPyFtpdServer(int readLimit);
};

// vsftpd as root with local logins; the user, unique to this object, is
// created for it and deleted again. With TLS it insists on it for logins
// and data, and on data connections that resume the control session.

class VsftpdServer : public FtpPeer {
public:
    static bool Available();
    // extraConf: more configuration lines ("pasv_enable=NO\n", say).
    explicit VsftpdServer(FtpTls tls = FtpTls::None, const std::string& certFile = {},
                          const std::string& keyFile = {}, const std::string& extraConf = {});
    ~VsftpdServer() override;
    // The server's own record of the session, for checks of what it saw.
    std::string Log() const;
};

// An explicit-TLS FTP server (Python's ssl module), passive only, that any
// login opens. RETR sends payloadSize bytes of (i * 131) & 255; STOR stores
// into Root(). With cut, RETR sends half of them and STOR reads one block,
// then the data connection ends without a TLS close and the reply is 226
// all the same; without, both end with a TLS close. injected goes in clear
// right behind the 234 to AUTH TLS, in the same segment.
class CuttingTlsFtpServer : public FtpPeer {
public:
    static bool Available();
    CuttingTlsFtpServer(bool cut, size_t payloadSize, const std::string& certFile,
                        const std::string& keyFile, const std::string& injected = {});
};
