// How the Message Source window answers while it shows a file: opens it on
// the file, scrolls to the end once the text is in, and prints the longest
// time the main loop kept a 10 ms timer waiting, the time until the text was
// in, and the process's peak memory. Run on a display (xvfb-run).
//   source-window-bench FILE [SECONDS]
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "source_window.h"

namespace {

struct Probe {
    CSourceWindow window;
    gint64 start = 0;
    gint64 last = 0;
    gint64 worst = 0;
    gint64 opening = 0;
    gint64 filled = -1;
    gint64 end = 0;
    GMainLoop* loop = nullptr;
};

long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

gboolean Tick(gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    const gint64 now = g_get_monotonic_time();
    probe->worst = std::max(probe->worst, now - probe->last);
    probe->last = now;
    if (probe->filled < 0 && probe->window.IsFilled()) {
        probe->filled = now - probe->start;
        // The end of the text on the screen: its last lines laid out too.
        if (GtkWidget* view =
                gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(probe->window.GetWindow()))))) {
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
            GtkTextIter end;
            gtk_text_buffer_get_end_iter(buffer, &end);
            gtk_text_view_scroll_to_iter(GTK_TEXT_VIEW(view), &end, 0, FALSE, 0, 0);
        }
    }
    if (now >= probe->end) {
        g_main_loop_quit(probe->loop);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: source-window-bench FILE [SECONDS]\n");
        return 2;
    }
    gtk_init(nullptr, nullptr);
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20;
    Probe probe;
    probe.loop = g_main_loop_new(nullptr, FALSE);
    probe.start = g_get_monotonic_time();
    probe.end = probe.start + static_cast<gint64>(seconds * 1e6);
    probe.window.Create(argv[1], nullptr);
    probe.last = g_get_monotonic_time();
    // Opening counts: the window answers nothing before Create returns.
    probe.opening = probe.worst = probe.last - probe.start;
    g_timeout_add(10, Tick, &probe);
    g_main_loop_run(probe.loop);
    std::printf("opening %.0f ms, longest wait %.0f ms, text in after %s, peak memory %ld MB\n",
                probe.opening / 1000.0, probe.worst / 1000.0,
                probe.filled < 0 ? "(not yet)"
                                 : (std::to_string(probe.filled / 1000) + " ms").c_str(),
                PeakKiB() / 1024);
    probe.window.Close();
    g_main_loop_unref(probe.loop);
    return 0;
}
