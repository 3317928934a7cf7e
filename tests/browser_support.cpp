/*
 * Gives the web view tests their surroundings: scratch folders for test pages, a loopback socket
 * that records what reaches it, text in other character sets, and checks on printing, searching
 * and web processes. Helpers that need an answer from WebKit start the work, then block in
 * WaitUntil until a signal handler has changed a local variable. ScratchDir and Listener own what
 * they open and release it in their destructors. A Listener works when asked and not in the
 * background: reading its bytes first accepts the queued connections, so its totals are as fresh
 * as the last call.
 */
#include "browser_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace browser_test {

void Settle(int milliseconds) {
    testing_support::RunLoopFor(milliseconds);
}

std::string ScratchBase() {
    // An empty variable counts as unset, so the folder name never becomes just
    // "/pemblor-browser-test-...".
    const char* base = g_getenv("BROWSER_TEST_SCRATCH");
    return base && *base ? base : g_get_tmp_dir();
}

ScratchDir::ScratchDir() {
    std::string dir = ScratchBase() + "/pemblor-browser-test-XXXXXX";
    // g_mkdtemp replaces the six X characters in place, which is why it gets the string's own
    // buffer and why m_path is set only afterwards.
    if (!g_mkdtemp(dir.data()))
        throw std::runtime_error("no scratch folder");
    m_path = dir;
}

ScratchDir::~ScratchDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string ScratchDir::Write(const std::string& name, std::string_view bytes) const {
    std::string path = m_path + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The bytes may still sit in the stream's buffer, so the check comes after a flush; a full
    // disk would otherwise go unnoticed until the stream is closed.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
    return path;
}

Listener::Listener() {
    // The port in addr stays zero, so the kernel picks a free one and getsockname reads it back.
    // Tests that run side by side therefore do not compete for a fixed port.
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_fd, 64) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("no listening socket");
    m_nPort = ntohs(addr.sin_port);
}

Listener::~Listener() {
    for (int client : m_clients)
        close(client);
    if (m_fd >= 0)
        close(m_fd);
}

int Listener::Connections() {
    for (;;) {
        // The socket does not block, so the loop takes what is queued and ends at the first failed
        // accept. Clients stay open until the destructor, as BytesReceived reads from them later.
        int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            break;
        m_clients.push_back(client);
    }
    return static_cast<int>(m_clients.size());
}

std::size_t Listener::BytesReceived() {
    Connections();
    char buf[4096];
    for (int client : m_clients) {
        ssize_t n;
        // A result of 0 (the peer closed) or -1 (nothing there yet) ends the loop for this client.
        // The totals are members and keep growing over later calls.
        while ((n = recv(client, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
            m_nBytes += static_cast<std::size_t>(n);
            m_received.append(buf, static_cast<std::size_t>(n));
        }
    }
    return m_nBytes;
}

std::string Encode(std::string_view utf8, const char* charset) {
    gsize written = 0;
    char* converted = g_convert(utf8.data(), static_cast<gssize>(utf8.size()), charset, "UTF-8",
                                nullptr, &written, nullptr);
    if (!converted)
        throw std::runtime_error(std::string("cannot encode as ") + charset);
    // The length from g_convert is used, as the converted bytes may contain zeros in some
    // character sets.
    std::string bytes(converted, written);
    g_free(converted);
    return bytes;
}

bool PrintToPdf(GtkWidget* webView, const std::string& pdf) {
    GtkPrintSettings* settings = gtk_print_settings_new();
    // The file printer has a name in the user's language, from GTK's catalog.
    gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    WebKitPrintOperation* operation = webkit_print_operation_new(WEBKIT_WEB_VIEW(webView));
    webkit_print_operation_set_print_settings(operation, settings);
    bool finished = false;
    // The lambdas capture nothing and so convert to plain C callbacks; the flag travels as the
    // user data pointer.
    g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer done) {
                         *static_cast<bool*>(done) = true;
                     }),
                     &finished);
    g_signal_connect(operation, "failed",
                     G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                         std::fprintf(stderr, "printing failed: %s\n", error->message);
                     }),
                     nullptr);
    webkit_print_operation_print(operation);
    const bool ok = WaitUntil([&] { return finished; }, 60000);
    g_object_unref(operation);
    g_object_unref(settings);
    return ok;
}

std::string PdfText(const std::string& pdf) {
    std::string text;
    // The path goes through a shell, so it is quoted; the final "-" makes pdftotext write to its
    // standard output. When the pipe cannot be opened the result is empty.
    gchar* quoted = g_shell_quote(pdf.c_str());
    if (std::FILE* pipe =
            ::popen(("pdftotext -enc UTF-8 " + std::string(quoted) + " -").c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
            text.append(buf, n);
        ::pclose(pipe);
    }
    g_free(quoted);
    return text;
}

int FindCount(GtkWidget* webView, const std::string& text) {
    WebKitFindController* find = webkit_web_view_get_find_controller(WEBKIT_WEB_VIEW(webView));
    // -1 means no answer yet, which sets it apart from a real count of 0.
    int count = -1;
    const gulong found = g_signal_connect(
        find, "found-text", G_CALLBACK(+[](WebKitFindController*, guint n, gpointer p) {
            *static_cast<int*>(p) = static_cast<int>(n);
        }),
        &count);
    const gulong failed = g_signal_connect(
        find, "failed-to-find-text",
        G_CALLBACK(+[](WebKitFindController*, gpointer p) { *static_cast<int*>(p) = 0; }), &count);
    webkit_find_controller_search(find, text.c_str(), WEBKIT_FIND_OPTIONS_WRAP_AROUND, 10);
    WaitUntil([&] { return count >= 0; }, 60000);
    // The find controller belongs to the view and outlives this call, while both handlers point at
    // the local count, so they must be disconnected before returning.
    g_signal_handler_disconnect(find, found);
    g_signal_handler_disconnect(find, failed);
    return count;
}

std::vector<int> WebProcesses(int root) {
    struct Entry {
        std::string name;
        int ppid = 0;
        long rss = 0;
    };
    std::map<int, Entry> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end while the folder is read; its status then gives no lines and the entry
        // keeps an empty name and parent 0.
        std::ifstream status(entry.path() / "status");
        std::string line;
        Entry e;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0)
                e.name = line.substr(line.find_first_not_of(" \t", 5));
            else if (line.rfind("PPid:", 0) == 0)
                e.ppid = std::stoi(line.substr(5));
        }
        all[std::stoi(pid)] = e;
    }
    // Children of the root, or of the sandbox tools it started.
    if (root <= 0)
        root = getpid();
    std::vector<int> found;
    for (const auto& [pid, e] : all) {
        // The kernel keeps 15 bytes of the name: "WebKitWebProces".
        if (e.name.rfind("WebKitWebProces", 0) != 0)
            continue;
        // Walks up at most four ancestors. With root 100, tools 101 and 102 and web process 103,
        // the steps are 102, 101, 100, and 103 is taken.
        for (int up = e.ppid, depth = 0; up > 1 && depth < 4; ++depth) {
            if (up == root) {
                found.push_back(pid);
                break;
            }
            const auto parent = all.find(up);
            up = parent == all.end() ? 0 : parent->second.ppid;
        }
    }
    return found;
}

long WebProcessRssKb() {
    long largest = -1;
    for (const int pid : WebProcesses()) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                largest = std::max(largest, std::stol(line.substr(6)));
    }
    return largest;
}

} // namespace browser_test
