// CMessagePane: who sent the shown mail and what it carries. While shown it
// puts the top-level From, To, Cc, Date and Subject above the page area and
// one row per attachment below it; the window's action show-headers shows and
// hides it.
// Attachments are opened from a private folder below the runtime folder or
// saved where the user chooses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "attachments.h"
#include "mail_security.h"
#include "mail_source.h"
#include "mime_part.h"
#include "page_list.h"
#include "page_record.h"
#include "save_places.h"

class CMessagePane {
public:
    using ShowFileHandler = std::function<void(const std::string& path)>;
    using ShownHandler = std::function<void(bool shown)>;

    struct HeaderLine {
        std::string label; // the field's name as shown
        std::string value; // decoded, UTF-8
    };
    using Attachment = MailAttachment;

    CMessagePane();
    ~CMessagePane();
    CMessagePane(const CMessagePane&) = delete;
    CMessagePane& operator=(const CMessagePane&) = delete;

    // Makes the pane's widgets in the two slots of window: the header lines
    // in headersSlot, the attachments in attachmentsSlot.
    void Create(GtkWindow* window, GtkBox* headersSlot, GtkBox* attachmentsSlot);
    // The window is going: nothing is shown or asked any more.
    void Destroy();
    // showFile shows a path in the window (a forwarded message); shown hears
    // when the pane is shown or hidden.
    void SetHandlers(ShowFileHandler showFile, ShownHandler shown) {
        m_fnShowFile = std::move(showFile);
        m_fnShown = std::move(shown);
    }

    // openMessage shows an attached mail in a window of its own, given the
    // file written for it, which it then owns. Without it the mail is shown
    // in this window.
    void SetOpenMessageHandler(ShowFileHandler openMessage) {
        m_fnOpenMessage = std::move(openMessage);
    }

    bool IsShown() const { return m_bShown; }
    void Show(bool bShow);
    // Whether widget lies in the pane.
    bool HasFocus(GtkWidget* widget) const;

    // The file now shown and its parsed tree (empty for a file that is not
    // read as a mail).
    void SetMessage(const render::ParsedMail& mail);
    // The pages are cleared: forgets the mail and removes the files written
    // for it, the private folder too once it is empty.
    void OnPagesCleared();
    const std::vector<HeaderLine>& GetHeaderLines() const { return m_headers; }
    // The header lines of the mail, read now if the pane has not yet; none
    // without a mail.
    const std::vector<HeaderLine>& ReadHeaderLines();
    // The mail's decoded Subject, read with the header lines; empty without one.
    const std::string& ReadSubject();
    // The size column of attachment i: exact once its bytes were counted, an
    // estimate marked as such before.
    std::string GetSizeText(int i) const;
    // The lines on the mail's signatures and encryption, after the header
    // lines; a new mail clears them.
    void SetSecurityLines(std::vector<SecurityLine> lines);
    const std::vector<SecurityLine>& GetSecurityLines() const { return m_security; }
    const std::vector<Attachment>& GetAttachments() const { return m_list.Rows(); }
    // The attachments apart from the widgets: their parts and files.
    const MailAttachments& GetAttachmentList() const { return m_list; }
    // The parsed tree of the shown mail; the attachments' parts lie in it.
    const mail::MimePart& GetRoot() const { return m_list.Root(); }
    GtkWidget* GetHeadersWidget() const { return m_pHeaders; }
    GtkWidget* GetSecurityWidget() const { return m_pSecurityScroller; }
    GtkWidget* GetAttachmentsWidget() const { return m_pScroller; }
    // Opens attachment i: a message in this window, anything else with the
    // desktop's application for the type its name and first bytes show.
    // Programs, scripts, desktop entries, folders and scheme handlers are not
    // opened: a message says why, and they may only be saved. False when it
    // was not opened.
    bool OpenAttachment(int i);
    // Writes part (of the shown mail) into the private folder as name and opens
    // it with the desktop's application for type; false (and a message) when
    // it could not be written or nothing opens that type.
    bool OpenPart(const mail::MimePart& part, bool bEndsAtDelimiter, const std::string& name,
                  const std::string& type);
    // Whether attachment i may be opened (reads its first bytes once).
    bool MayOpen(int i);
    // Writes the decoded bytes of attachment i to path; false (and a message)
    // when the file could not be written or the mail ends before the part does.
    bool SaveAttachment(int i, const std::string& path);
    // Asks where to save attachment i, then saves it there.
    void SaveAttachmentAs(int i);

    // What SaveAll does with a name that the folder holds already.
    enum class Clash { Replace, KeepBoth, Skip };
    using ClashQuestion = std::function<Clash(const std::string& name, const std::string& folder)>;
    // Who is asked; by default a question box on the window.
    void SetClashQuestion(ClashQuestion ask) { m_fnAskClash = std::move(ask); }
    struct SaveAllResult {
        int saved = 0;
        int skipped = 0; // by the user's answer
        int failed = 0;  // said in a message
    };
    // Saves the attachments (the given ones, else all) into folder, each under
    // its safe name (SafeFileName), as the Save As of a row would. Attachments
    // of one name get "name (2).ext" and so on among themselves; a name that
    // is in the folder already (a link too) is never written over without
    // asking: replace it, keep both (the new one numbered) or skip. A
    // replaced file is replaced, not written through (a link stays as it
    // pointed). File > Save Attachments and the list's Save All call this.
    SaveAllResult SaveAll(const std::string& folder, std::vector<int> rows = {});
    // Asks for a folder (starting in the Downloads folder), then saves the
    // attachments there with SaveAll.
    void SaveAllAs(std::vector<int> rows = {});
    // The rows selected in the list, in order.
    std::vector<int> GetSelectedRows() const;
    // The heading above the list: "3 attachments, 26.3 kB".
    GtkWidget* GetHeadingWidget() const { return m_pHeading; }
    std::string GetHeadingText() const;
    GtkWidget* GetListWidget() const { return m_pTree; }
    // The folder chooser of SaveAllAs while it is open.
    GtkFileChooserNative* GetSaveAllChooser() const { return m_pSaveAllChooser; }
    // The private folder, empty when none exists now.
    const std::string& GetPrivateFolder() const { return m_list.Folder(); }
    // The last message shown to the user about an attachment.
    const std::string& GetLastMessage() const { return m_strMessage; }

private:
    void ReadHeaders();
    void Refill();
    void FillHeaders();
    void FillAttachments();
    // The decoded size of attachment i is known now: its row shows it.
    void SetExactSize(int i, std::uint64_t size);
    void Report(const std::string& text);
    std::string WritePrivateFile(int i);
    // The same for any part; the path, or empty (and a message).
    std::string WritePrivateFile(const mail::MimePart& part, bool bEndsAtDelimiter,
                                 const std::string& name);
    bool Launch(const std::string& path, const std::string& name, const std::string& type);
    void AddSecurityRows();
    void AddGridRow(GtkWidget* grid, int row, const std::string& label, const std::string& value,
                    const std::string& tip);
    bool OpenMessageWindow(int i);
    int RowAt(double x, double y) const;
    int SelectedRow() const;
    void PopupMenu(int i, bool bAtPointer);
    enum class Action { Open, SaveAs, SaveAll };
    void Defer(std::vector<int> rows, Action action);
    void UpdateHeading();
    // Over: as the file chooser confirmed (written in place); New: only
    // where nothing is; Replace: the old file (or link) replaced by a new one.
    enum class WriteMode { Over, New, Replace };
    bool WriteAttachment(int i, const std::string& path, WriteMode mode);
    bool SaveInto(int i, const std::string& path, bool bReplace);
    using ChosenHandler = std::function<void(CMessagePane& pane, const std::string& path)>;
    void WhenChosen(GtkFileChooserNative* chooser, ChosenHandler chosen);
    Clash AskClash(const std::string& name, const std::string& folder);

    static void OnRowActivated(GtkTreeView* pView, GtkTreePath* pPath, GtkTreeViewColumn*,
                               gpointer self);
    static gboolean OnButtonPress(GtkWidget* pView, GdkEventButton* pEvent, gpointer self);
    static gboolean OnPopupMenu(GtkWidget* pView, gpointer self);
    static gboolean OnIdleAction(gpointer self);

    GtkWindow* m_pWindow = nullptr;
    GtkWidget* m_pHeaders = nullptr;          // the strip of the header lines
    GtkWidget* m_pGrid = nullptr;             // the header lines
    GtkWidget* m_pSecurityGrid = nullptr;     // the signature and encryption lines
    GtkWidget* m_pSecurityScroller = nullptr; // around them, of a bounded height
    GtkSizeGroup* m_pLabelColumn = nullptr;   // the labels of both
    GtkWidget* m_pScroller = nullptr;         // around the attachments
    GtkWidget* m_pTree = nullptr;             // the attachments
    GtkListStore* m_pStore = nullptr;
    GtkWidget* m_pMenu = nullptr; // context menu of a row
    bool m_bShown = false;
    bool m_bHeadersRead = false;
    std::string m_strPath;
    MailAttachments m_list;
    std::shared_ptr<const std::vector<mail::HeaderField>> m_fields; // the top-level ones
    std::vector<HeaderLine> m_headers;
    std::string m_strSubject; // decoded, as the title shows it
    std::vector<SecurityLine> m_security;
    int m_nRowHeight = 0;
    std::string m_strKeep; // the forwarded message being shown next
    std::string m_strMessage;
    ShowFileHandler m_fnShowFile;
    ShownHandler m_fnShown;
    ShowFileHandler m_fnOpenMessage;
    unsigned m_nIdle = 0;
    std::vector<int> m_pending; // the rows of the action to come
    Action m_pendingAction = Action::Open;
    std::string m_strPendingPath; // the mail of the pending row
    int m_nMenuRow = -1;
    GtkWidget* m_pHeading = nullptr; // the count and size above the list
    ClashQuestion m_fnAskClash;
    GtkFileChooserNative* m_pSaveAllChooser = nullptr; // weak
    std::shared_ptr<CMessagePane*> m_pAlive;           // for answers that come late
};
