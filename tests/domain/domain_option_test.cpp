/*
 * Tests DomainOption: loading its values by position from a small XML file, picking the published
 * version out of a product list, comparing dotted versions, and the update check. The check runs
 * against TinyHttpServer, a loopback server on its own thread that answers every connection with
 * one fixed reply and logs the request lines. UpdateCatcher installs a top window and pumps the wx
 * queue until EVT_UPDATE_RESULT arrives. A failed check is expected to give one result with empty
 * text, and an unusable address no result at all. A last test starts the openssl command-line
 * server with a fresh self-signed certificate and checks that FetchUrl refuses it.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/mstream.h>

#include "domain/domain_events.h"
#include "domain/domain_option.h"
#include "support/temp_folder.h"

namespace {

// The values become v1, v2 and so on inside one group: {"a","b"} gives <v1>a</v1> and <v2>b</v2>.
std::string OptionFile(const std::vector<std::string>& values)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<option>\n  <!-- shipped -->\n  <group>\n";
    for (size_t i = 0; i < values.size(); ++i)
        text += "    <v" + std::to_string(i + 1) + ">" + values[i] + "</v" + std::to_string(i + 1) + ">\n";
    return text + "  </group>\n</option>\n";
}

wxXmlDocument Parse(const std::string& text)
{
    // If parsing fails, the test is marked failed but an empty document is still returned.
    wxMemoryInputStream stream(text.data(), text.size());
    wxXmlDocument document;
    EXPECT_TRUE(document.Load(stream, "UTF-8"));
    return document;
}

// A one-thread HTTP server on 127.0.0.1 that answers every request with the
// same status and body, and remembers the request lines. Serves at most
// `limit` connections and stops with the object.
class TinyHttpServer {
public:
    // `delay_ms`: how long it thinks before answering, as a slow network does.
    TinyHttpServer(int status, std::string body, int limit = 4, int delay_ms = 0)
        : status_(status), body_(std::move(body)), limit_(limit), delay_ms_(delay_ms)
    {
        // The zeroed address has port 0, so the kernel picks a free port, which getsockname then
        // reads back into port_.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TinyHttpServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::vector<std::string> requests() const
    {
        // A copy is taken under the lock because Serve appends from its own thread.
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve()
    {
        // Every accepted connection counts toward limit_, even one that sends nothing.
        for (int served = 0; served < limit_; ++served) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;  // shut down
            std::string request;
            char buffer[1024];
            // Reading stops at the end of the headers; any request body is never read.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, size_t(got));
                if (request[0] == 0x16)
                    break;  // a TLS handshake: this server speaks plain HTTP only
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Only the request line is kept, such as "GET /np-update.xml HTTP/1.1"; a TLS
                // handshake has no CRLF, so its raw bytes are kept whole.
                requests_.push_back(request.substr(0, request.find("\r\n")));
            }
            // The delay falls after the request is logged and before the reply is sent.
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
            // Content-Length and Connection: close tell the client where the body ends; the reason
            // phrase carries no meaning.
            std::string reply = "HTTP/1.1 " + std::to_string(status_) + " Whatever\r\nContent-Length: " +
                                 std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int status_;
    std::string body_;
    int limit_;
    int delay_ms_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// The application's top window, recording EVT_UPDATE_RESULT.
class UpdateCatcher {
public:
    UpdateCatcher()
    {
        frame_ = new wxFrame(nullptr, wxID_ANY, "top");
        // The frame becomes the app's top window, and the results are bound on it, so this is
        // where the check's answer is expected to arrive.
        wxTheApp->SetTopWindow(frame_);
        frame_->Bind(wxEventTypeTag<wxCommandEvent>(EVT_UPDATE_RESULT), [this](wxCommandEvent& event) { results_.push_back(event.GetString()); });
    }
    ~UpdateCatcher()
    {
        // The top window is cleared before Destroy, so the app never points at a frame that is
        // going away.
        wxTheApp->SetTopWindow(nullptr);
        frame_->Destroy();
    }
    // Starts the check and waits for its answer; none when no check started.
    std::vector<wxString> Run(DomainOption& option)
    {
        results_.clear();
        // When CheckForUpdate returns false nothing is awaited; the queue is only drained once, so
        // the result stays empty.
        if (option.CheckForUpdate())
            WaitForAnswer();
        wxTheApp->ProcessPendingEvents();
        return results_;
    }
    void WaitForAnswer()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Waiting stops at the first result or after 30 s; on a timeout results_ stays empty and
        // the test's comparison fails.
        while (results_.empty() && std::chrono::steady_clock::now() < deadline) {
            wxTheApp->ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    const std::vector<wxString>& results() const { return results_; }

private:
    wxFrame* frame_;
    std::vector<wxString> results_;
};

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort()
{
    // The kernel picks a port for port 0, and the socket is closed at once, so the port is free
    // when returned but nothing holds it.
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

bool Accepts(int port)
{
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    // True means something accepted the connection; the HTTPS test polls this until the spawned
    // server listens.
    bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(client);
    return connected;
}

// Runs a command to its end; its exit status, or -1 when it could not start.
int RunCommand(std::vector<std::string> words, pid_t* background = nullptr)
{
    // argv points into `words`, which was taken by value and lives until the spawn is done.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid;
    // The program is found through PATH and gets this process's environment; a nonzero return
    // means it could not start.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    // With `background` set, the pid is handed back at once without waiting, and the caller must
    // reap the child.
    if (background) {
        *background = pid;
        return 0;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The matching name appears twice, and the last entry, at 1.0.21, must win; the other product is
// ignored.
const char description[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<products>
  <product name="Norvane Photo Recovery" version="1.0.19"/>
  <product name="Other Tool" version="9.9.9"/>
  <product id="7" name="Norvane Photo Recovery" version="1.0.21"/>
</products>)";

}  // namespace

TEST(DomainOption, LoadReadsTheValuesByPosition)
{
    TempFolder folder;
    DomainOption option(folder.write("option.cfg", OptionFile({"https://h/help", "2", "https://h/support", "4",
                                                               "https://h/np", "https://h/home", "7"})));
    EXPECT_TRUE(option.Load());
    EXPECT_EQ(option.GetHelpPage(), "https://h/help");
    EXPECT_EQ(option.GetSupportPage(), "https://h/support");
    EXPECT_EQ(option.GetUpdateAddress(), "https://h/np-update.xml");
    EXPECT_EQ(option.GetHomePage(), "https://h/home");
}

TEST(DomainOption, LoadWithFiveValuesSetsOnlyThose)
{
    TempFolder folder;
    DomainOption five(folder.write("five.cfg", OptionFile({"help", "2", "support", "4", "https://h/np"})));
    // With five values Load returns false yet keeps what it read, so the home page stays empty.
    EXPECT_FALSE(five.Load());
    EXPECT_EQ(five.GetHelpPage(), "help");
    EXPECT_EQ(five.GetSupportPage(), "support");
    EXPECT_EQ(five.GetUpdateAddress(), "https://h/np-update.xml");
    EXPECT_EQ(five.GetHomePage(), "");

    DomainOption missing(folder / "none.cfg");
    EXPECT_FALSE(missing.Load());
    // The unclosed <v1> makes the XML malformed, so nothing is set, not even the help page.
    DomainOption broken(folder.write("broken.cfg", "<option><group><v1>help</group>"));
    EXPECT_FALSE(broken.Load());
    EXPECT_EQ(broken.GetHelpPage(), "");
    DomainOption empty_root(folder.write("empty.cfg", "<option/>"));
    EXPECT_FALSE(empty_root.Load());
}

TEST(DomainOption, FindPublishedVersion)
{
    // Two children for the product: the later one wins, whatever the attribute names.
    EXPECT_EQ(DomainOption::FindPublishedVersion(Parse(description)), "1.0.21");
    // The product name in the last attribute has nothing after it: no match.
    EXPECT_EQ(DomainOption::FindPublishedVersion(
                  Parse(R"(<p><a version="1.0.30" name="Norvane Photo Recovery"/></p>)")),
              "");
    // Letter case must match exactly.
    EXPECT_EQ(DomainOption::FindPublishedVersion(Parse(R"(<p><a name="norvane photo recovery" v="2.0.0"/></p>)")),
              "");
    EXPECT_EQ(DomainOption::FindPublishedVersion(wxXmlDocument()), "");
}

TEST(DomainOption, CompareVersions)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"1.0.9", "1.0.10", -1}, {"1.0.10", "1.0.20", -1}, {"1.0.20", "1.0.9", 1},  {"1.0.20", "1.0.20", 0},
        {"1.1", "1.0.99", 1},    {"1.0", "1.0.0", 0},       {"2.0.0", "10.0.0", -1}, {"", "0.0.1", -1},
    };
    for (const Case& c : cases) {
        int result = DomainOption::CompareVersions(c.a, c.b);
        // Only the sign of the result is checked, so any magnitude passes.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(DomainOption, UpdateCheckAgainstALocalServer)
{
    TempFolder folder;
    UpdateCatcher top;
    TinyHttpServer server(200, description);
    DomainOption option(folder.write(
        "option.cfg", OptionFile({"help", "2", "support", "4", server.Base() + "/np", "home", "7"})));
    ASSERT_TRUE(option.Load());

    // One event, whose text is the newest published version.
    EXPECT_EQ(top.Run(option), std::vector<wxString>{"1.0.21"});
    ASSERT_EQ(server.requests().size(), 1u);
    // The path is the fifth value plus "-update.xml", fetched with one plain GET.
    EXPECT_EQ(server.requests()[0], "GET /np-update.xml HTTP/1.1");
}

// The check runs from the title bar's menu: the window must not wait on the network.
TEST(DomainOption, UpdateCheckReturnsAtOnceAndAnswersByEvent)
{
    TempFolder folder;
    UpdateCatcher top;
    // One connection only, answered after 1500 ms.
    TinyHttpServer slow(200, description, 1, 1500);
    DomainOption option(folder.write("option.cfg", OptionFile({"h", "2", "s", "4", slow.Base() + "/np", "home", "7"})));
    ASSERT_TRUE(option.Load());

    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(option.CheckForUpdate());
    // CheckForUpdate returns in well under the server's 1500 ms, so the fetch cannot be running on
    // this thread.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    wxTheApp->ProcessPendingEvents();
    // Draining right away finds no answer, because the server is still waiting.
    EXPECT_TRUE(top.results().empty()) << "answered before the server did";
    top.WaitForAnswer();
    EXPECT_EQ(top.results(), std::vector<wxString>{"1.0.21"});
}

TEST(DomainOption, UpdateCheckFailuresGiveAnEmptyAnswer)
{
    TempFolder folder;
    UpdateCatcher top;
    TinyHttpServer not_found(404, description);
    TinyHttpServer not_xml(200, "<products><product name=");
    TinyHttpServer plain(200, description);
    int closed_port;
    {
        // The server is destroyed at the end of this block, so its port was just in use and now
        // refuses connections.
        TinyHttpServer gone(200, "");
        closed_port = gone.port();
    }
    // Four failures: a 404, truncated XML, https to a plain-HTTP server, and a refused port.
    const std::string failing[] = {
        not_found.Base() + "/np",
        not_xml.Base() + "/np",
        "https://127.0.0.1:" + std::to_string(plain.port()) + "/np",  // no TLS there
        "http://127.0.0.1:" + std::to_string(closed_port) + "/np",
    };
    for (const std::string& base : failing) {
        DomainOption option(folder.write("option.cfg", OptionFile({"h", "2", "s", "4", base, "home", "7"})));
        ASSERT_TRUE(option.Load());
        // Each failure gives exactly one event with empty text.
        EXPECT_EQ(top.Run(option), std::vector<wxString>{""}) << base;
    }

    // No usable address: no event at all.
    for (const std::string& base : {std::string(""), std::string("not a url"), std::string("file:///etc/passwd#")}) {
        DomainOption option(folder.write("option.cfg", OptionFile({"h", "2", "s", "4", base, "home", "7"})));
        option.Load();
        EXPECT_TRUE(top.Run(option).empty()) << base;
    }
}

TEST(DomainOption, HttpsChecksTheServersCertificate)
{
    TempFolder folder;
    if (RunCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
             "-keyout", folder / "key.pem", "-out", folder / "cert.pem"}) != 0)
        GTEST_SKIP() << "openssl cannot make a test certificate";
    int port = FreePort();
    pid_t server = 0;
    // s_server starts in the background on the chosen port, serving with the new certificate.
    ASSERT_EQ(RunCommand({"openssl", "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                   folder / "cert.pem", "-key", folder / "key.pem"},
                  &server),
              0);
    // Polls for up to 500 times 10 ms, about 5 s, until the server accepts.
    for (int i = 0; i < 500 && !Accepts(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // A self-signed certificate is refused: the TLS connection is made, then rejected.
    std::string body;
    wxString error;
    EXPECT_FALSE(DomainOption::FetchUrl(wxString::Format("https://127.0.0.1:%d/np-update.xml", port), &body, &error));
    EXPECT_TRUE(error.Lower().Contains("certificate")) << error;
    EXPECT_TRUE(body.empty());

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
}
