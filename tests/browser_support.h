// Helpers for the web view tests: main-loop waits, scratch folders, loopback
// listeners (input: input_events.h).
#pragma once

#include "main_loop_util.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace browser_test {

// The tests' one wait (main_loop_util.h): milliseconds, a guard against
// hanging, not a measure of speed.
using testing_support::WaitUntil;

// Runs the main loop for a while; only used to widen the window in which
// something that must not happen could still show up.
void Settle(int milliseconds);

// A private folder under the temporary directory, removed with its contents.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Writes the bytes to name inside the folder and returns the full path.
    std::string Write(const std::string& name, std::string_view bytes) const;

private:
    std::string m_path;
};

// A listening TCP socket on 127.0.0.1 that counts the connections made to it
// and the bytes sent over them.
class Listener {
public:
    Listener();
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int Port() const { return m_nPort; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }
    // Accepts (without blocking) whatever is queued; the total so far.
    int Connections();
    // Reads (without blocking) what the connections sent; the total so far.
    std::size_t BytesReceived();
    // What the connections sent so far.
    std::string Received() {
        BytesReceived();
        return m_received;
    }

private:
    int m_fd = -1;
    int m_nPort = 0;
    std::vector<int> m_clients;
    std::size_t m_nBytes = 0;
    std::string m_received;
};

// Text converted from UTF-8 into another character set (by iconv).
std::string Encode(std::string_view utf8, const char* charset);

// Prints what the web view shows into the PDF file pdf; true once it is written.
bool PrintToPdf(GtkWidget* webView, const std::string& pdf);

// The text of a PDF file, as pdftotext reads it.
std::string PdfText(const std::string& pdf);

// How often the engine's find reports text on the page of the web view (0
// when it finds none; -1 when it says nothing within a minute).
int FindCount(GtkWidget* webView, const std::string& text);

// The WebKit web processes that this program started (in their sandbox too).
std::vector<int> WebProcesses(int root = 0);
// The resident size in kB of the largest of them; -1 when there is none.
long WebProcessRssKb();

// The folder below which the tests make their scratch folders:
// $BROWSER_TEST_SCRATCH when set, else the temporary directory. A test can so
// run this program again with a TMPDIR that cannot be used.
std::string ScratchBase();

} // namespace browser_test
