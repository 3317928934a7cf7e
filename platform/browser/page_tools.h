// What a reader does with the shown page besides reading it: find text, print
// it, zoom it. Each works on the widget of a WebView.
#pragma once

#include <functional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitFindController WebKitFindController;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;
typedef struct _GtkPrintSettings GtkPrintSettings;

namespace platform {

// Finds text in the page of a web view, case-blind and wrapping around. The
// handler hears the number of matches on the page of each search (0: none)
// and which of them is the current one (1 to matches; 0 with none); moving
// to the next or previous match keeps the number and steps the current one,
// around the ends. While a search is on, the current match (the page's
// selection) is drawn in colours of its own, dark text on orange, that stand
// out on light and dark pages alike. A page the view serves in blocks
// (text_pieces.h) is searched by the view's web process part, which selects
// each match found.
class PageFinder {
public:
    using ResultHandler = std::function<void(unsigned matches, unsigned current)>;

    explicit PageFinder(GtkWidget* pView);
    ~PageFinder();
    PageFinder(const PageFinder&) = delete;
    PageFinder& operator=(const PageFinder&) = delete;

    void SetResultHandler(ResultHandler handler) { m_fnResult = std::move(handler); }
    // Highlights the matches of text and moves to the first; an empty text ends
    // the search.
    void Search(const std::string& text);
    void Next();
    void Previous();
    // Removes the highlighting.
    void Finish();

private:
    bool InPieces() const;
    void Report(unsigned matches);
    void Step(int step);
    void SetHighlight(bool on);
    void FindInPieces(const std::string& text, int how);
    static void OnFoundInPieces(GObject* view, GAsyncResult* result, void* self);
    static void OnFailed(WebKitFindController*, void* self);
    static void OnCounted(WebKitFindController*, unsigned matches, void* self);

    WebKitFindController* m_pController = nullptr;
    void* m_pView = nullptr;        // a weak pointer to the WebKitWebView
    void* m_pCancellable = nullptr; // a GCancellable: of the replies still to come
    std::string m_piecesText;       // searched for in a page in blocks
    ResultHandler m_fnResult;
    unsigned long m_nFailed = 0;
    unsigned long m_nCounted = 0;
    unsigned m_nMatches = 0;
    unsigned m_nCurrent = 0;
    int m_nPendingStep = 0;       // a step in a page in blocks, until its answer
    void* m_pHighlight = nullptr; // the WebKitUserStyleSheet while a search is on
};

// Shows the toolkit's print dialog for the page and prints it as chosen. Returns
// when the dialog is closed; false when nothing was printed.
bool PrintPage(GtkWidget* pView, GtkWidget* pParentWindow);
// The same with the printout named: printed to a file, it is offered as
// folder/name.pdf (name without its extension; none: the toolkit's choice).
bool PrintPage(GtkWidget* pView, GtkWidget* pParentWindow, const std::string& name,
               const std::string& folder);
// The print settings that PrintPage gives the dialog for name and folder
// (a new reference).
GtkPrintSettings* NamedPrintSettings(const std::string& name, const std::string& folder);

// The page's selection to the clipboard, and the whole page selected.
void CopySelection(GtkWidget* pView);
void SelectAll(GtkWidget* pView);

// Scrolls the page to its top (where < 0) or its end (where > 0); done, when
// given, hears the scroll position and its greatest afterwards (both 0 when
// the page could not say).
using ScrolledHandler = std::function<void(double y, double max)>;
void ScrollPage(GtkWidget* pView, int where, ScrolledHandler done = {});

// The zoom of the page: 1 is 100 %.
double GetPageZoom(GtkWidget* pView);
void SetPageZoom(GtkWidget* pView, double zoom);

} // namespace platform
