// The attachments list: its heading, its scroll bar, several rows selected,
// Save All into a folder with names that clash, an empty attachment; the pane
// and the tabs in the desktop's font, the signature line whole.
#include "desktop_font.h"
#include "locale_env.h"
#include "viewer_test_util.h"

#include <sys/stat.h>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;
using testing_support::ScopedLanguage;

// One attachment of a test mail, with its content before the base64 encoding.
struct Part {
    std::string name; // empty: no file name
    std::string bytes;
};

// A mail of one text page and the parts as base64 attachments.
std::string AttachmentsMail(const std::vector<Part>& parts) {
    std::string mail = "Subject: files\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                       "--b\r\nContent-Type: text/plain\r\n\r\nsee the files\r\n";
    for (const Part& part : parts) {
        // The name goes into the quoted filename as it is, without escaping, so it must not
        // contain a quotation mark. Paths such as ../../up.txt reach the program unchanged.
        mail += "--b\r\nContent-Type: application/octet-stream\r\n"
                "Content-Disposition: attachment; filename=\"" +
                part.name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                Base64Lines(part.bytes);
    }
    return mail + "--b--\r\n";
}

// Content where only the length counts, as for the sizes in the heading.
std::string Bytes(char c, std::size_t n) {
    return std::string(n, c);
}

class AttachmentsTest : public ViewerTest {
protected:
    std::string Read(const fs::path& path) { return testing_support::ReadAll(path); }
};

// One mail with an attachment for each entry of sizes, in bytes. The name becomes part of the
// test's name, so it may hold only letters, digits and underscores.
struct HeadingCase {
    const char* name;
    std::vector<std::string> language;
    std::vector<std::size_t> sizes;
    std::string estimated; // before the bytes are counted
    std::string exact;     // after Save All
};

class HeadingTest : public AttachmentsTest, public ::testing::WithParamInterface<HeadingCase> {};

// The heading counts the rows and adds their sizes, estimated ("about") until
// each was counted; in the user's language, with the plural forms.
TEST_P(HeadingTest, CountsTheAttachmentsAndTheirSize) {
    const HeadingCase& c = GetParam();
    // Set before the window is opened, so that its texts are made in this language, and in force
    // until the test ends.
    const ScopedLanguage language(c.language);
    std::vector<Part> parts;
    // The names f0.bin, f1.bin and so on all differ, so SaveAll into the fresh folder below has no
    // clash to ask about.
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
        parts.push_back({"f" + std::to_string(i) + ".bin", Bytes('x', c.sizes[i])});
    auto dlg = Open({Mail("files.eml", AttachmentsMail(parts))});
    CMessagePane& pane = dlg->GetMessagePane();
    ASSERT_EQ(pane.GetAttachments().size(), c.sizes.size());
    ASSERT_TRUE(Visible(pane.GetHeadingWidget()));
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(pane.GetHeadingWidget())), c.estimated);
    TempDir folder;
    // Saving decodes each attachment in full, which gives the exact sizes. The heading must then
    // drop its "about" without the window being opened again.
    const auto result = pane.SaveAll(folder.path().string());
    EXPECT_EQ(result.saved, static_cast<int>(c.sizes.size()));
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(pane.GetHeadingWidget())), c.exact);
}

// Sizes are added in bytes and shown in units of 1000: 10000 + 16000 + 300 = 26300, which reads
// 26.3 kB. A no-break space keeps the number and its unit on one line. The cases of one byte and
// of none read the same before and after, with no "about" at any time.
INSTANTIATE_TEST_SUITE_P(Cases, HeadingTest,
                         ::testing::Values(HeadingCase{"Three",
                                                       {"LANG=en_US.UTF-8"},
                                                       {10000, 16000, 300},
                                                       "3 attachments, about 26.3\u00A0kB",
                                                       "3 attachments, 26.3\u00A0kB"},
                                           HeadingCase{"One",
                                                       {"LANG=en_US.UTF-8"},
                                                       {1},
                                                       "1 attachment, 1 byte",
                                                       "1 attachment, 1 byte"},
                                           HeadingCase{"Empty",
                                                       {"LANG=en_US.UTF-8"},
                                                       {0, 0},
                                                       "2 attachments, 0 bytes",
                                                       "2 attachments, 0 bytes"},
                                           HeadingCase{"Japanese",
                                                       {"LANG=ja_JP.UTF-8"},
                                                       {10000, 16000, 300},
                                                       "添付ファイル 3 件、約 26.3\u00A0kB",
                                                       "添付ファイル 3 件、26.3\u00A0kB"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty attachment is "0 bytes" from the start, not an estimate.
TEST_F(AttachmentsTest, EmptyAttachmentReadsZeroBytes) {
    const ScopedLanguage english({"LANG=en_US.UTF-8"});
    // The second attachment has content, so the zero is shown to belong to its own row and not to
    // the list as such.
    auto dlg = Open({Mail("empty.eml", AttachmentsMail({{"empty.txt", ""}, {"x.bin", "abcd"}}))});
    const CMessagePane& pane = dlg->GetMessagePane();
    ASSERT_EQ(pane.GetAttachments().size(), 2u);
    EXPECT_EQ(pane.GetSizeText(0), "0 bytes");
    // Nothing was saved before this check, so the size was already exact when the mail was opened.
    EXPECT_TRUE(pane.GetAttachments()[0].bSizeExact);
    EXPECT_EQ(pane.GetAttachments()[0].size, 0u);
}

// The scroll bar shows once there are more rows than the list's four lines.
TEST_F(AttachmentsTest, ScrollBarOnceTheRowsDoNotFit) {
    // Two rows fit easily, four just fill the list, and nine do not fit.
    for (const int rows : {2, 4, 9}) {
        std::vector<Part> parts;
        for (int i = 0; i < rows; ++i)
            parts.push_back({"f" + std::to_string(i) + ".bin", "x"});
        auto dlg = Open({Mail("rows.eml", AttachmentsMail(parts))});
        GtkScrolledWindow* scroller =
            GTK_SCROLLED_WINDOW(dlg->GetMessagePane().GetAttachmentsWidget());
        // The adjustment holds usable values only after GTK has laid out the list.
        Settle(100);
        GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(scroller);
        GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(scroller);
        // The upper bound is the height of all rows, the page size the part that shows. The half
        // pixel keeps a rounding difference from counting as overflow.
        const bool beyond =
            gtk_adjustment_get_upper(adjustment) > gtk_adjustment_get_page_size(adjustment) + 0.5;
        EXPECT_EQ(beyond, rows > 4) << rows;
        EXPECT_EQ(gtk_widget_get_visible(bar) && gtk_widget_get_mapped(bar), rows > 4) << rows;
        // An overlay bar would fade out and lie on top of the rows; this one has a place of its
        // own.
        EXPECT_FALSE(gtk_scrolled_window_get_overlay_scrolling(scroller));
        // Closed in each round, so that no window of an earlier row count stays open beside the
        // next.
        dlg->Close();
    }
}

// Several rows selected: a right click keeps them, Save As puts them into
// the folder chosen, each under its own name.
TEST_F(AttachmentsTest, SeveralRowsSelectedAreSavedTogether) {
    auto dlg = Open(
        {Mail("files.eml",
              AttachmentsMail({{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}}))});
    CMessagePane& pane = dlg->GetMessagePane();
    GtkTreeView* tree = GTK_TREE_VIEW(pane.GetListWidget());
    GtkTreeSelection* selection = gtk_tree_view_get_selection(tree);
    EXPECT_EQ(gtk_tree_selection_get_mode(selection), GTK_SELECTION_MULTIPLE);
    // The first and last rows are chosen with a gap between them, so a range from 0 to 2 would be
    // noticed: it would also save b.txt.
    for (const int row : {0, 2}) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_selection_select_path(selection, path);
        gtk_tree_path_free(path);
    }
    EXPECT_EQ(pane.GetSelectedRows(), (std::vector<int>{0, 2}));

    // A right click on the last row, as GTK delivers it.
    Settle(50);
    // The cell area is given in the coordinates of the tree's bin window, so the press must be
    // sent to that window. Without a column, x is 0, and the click lands 5 pixels from the left
    // edge, at half the row's height.
    GdkRectangle cell;
    GtkTreePath* last = gtk_tree_path_new_from_indices(2, -1);
    gtk_tree_view_get_cell_area(tree, last, nullptr, &cell);
    gtk_tree_path_free(last);
    input_events::PressButton(gtk_tree_view_get_bin_window(tree), cell.x + 5,
                              cell.y + cell.height / 2.0, GDK_BUTTON_SECONDARY);
    // GTK owns this list, so it is not freed, unlike the list of the menu's children further down.
    GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(tree));
    ASSERT_NE(menus, nullptr);
    GtkWidget* menu = GTK_WIDGET(menus->data);
    ASSERT_TRUE(WaitUntil([&] { return gtk_widget_get_mapped(menu) != 0; }));
    // A plain press in a tree view would reduce the selection to the clicked row, so the pane has
    // to prevent that before the menu opens.
    EXPECT_EQ(pane.GetSelectedRows(), (std::vector<int>{0, 2}));
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    ASSERT_EQ(g_list_length(items), 3u);
    // The second of the three entries is Save As. TRUE closes the menu as the entry is activated.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), GTK_WIDGET(items->next->data), TRUE);
    g_list_free(items);

    // A folder chooser, in the Downloads folder, for the two.
    GtkWidget* chooser = nullptr;
    // The chooser appears from the main loop some time after the entry is activated, so it is
    // looked for repeatedly.
    ASSERT_TRUE(WaitUntil([&] {
        chooser = VisibleToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
        return chooser != nullptr;
    }));
    EXPECT_NE(pane.GetSaveAllChooser(), nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)),
              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    TempDir folder;
    // The chooser loads a folder in the background. The pause below lets it take up this one
    // before the answer is given, or another folder could be returned.
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), folder.path().c_str());
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.path().c_str());
    Settle(200);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    // c.txt belongs to the last of the selected rows, so its appearance is the sign to wait for.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder.path() / "c.txt"); }, 10000));
    EXPECT_EQ(Read(folder.path() / "a.txt"), "first");
    EXPECT_EQ(Read(folder.path() / "c.txt"), "third");
    EXPECT_FALSE(fs::exists(folder.path() / "b.txt"));
}

// Save All into a folder that holds some of the names: nothing is written
// over unasked; Keep Both numbers the new one, Replace replaces (a link
// itself, not what it leads to), Skip leaves the old one; attachments of
// one name are numbered among themselves; names from the mail stay inside.
TEST_F(AttachmentsTest, SaveAllAsksBeforeANameThatIsThere) {
    // The first three names exist in the folder and each gets a different answer. The fourth tries
    // to climb out of the folder, and the last two clash only with each other.
    auto dlg = Open({Mail("files.eml", AttachmentsMail({{"a.txt", "new a"},
                                                        {"link.bin", "new link"},
                                                        {"skip.txt", "new skip"},
                                                        {"../../up.txt", "up"},
                                                        {"same.txt", "same 1"},
                                                        {"same.txt", "same 2"}}))});
    CMessagePane& pane = dlg->GetMessagePane();
    TempDir outside;
    TempDir base;
    const fs::path folder = base.path() / "in";
    fs::create_directories(folder);
    std::ofstream(folder / "a.txt") << "old a";
    std::ofstream(folder / "skip.txt") << "old skip";
    std::ofstream(outside.path() / "target") << "target";
    // Writing through this link would change the file outside the folder; the test reads that file
    // again at the end.
    fs::create_symlink(outside.path() / "target", folder / "link.bin");
    std::vector<std::string> asked;
    // Answers in place of the box and records each name in the order asked. It also checks that
    // the question names the folder being saved into.
    pane.SetClashQuestion([&](const std::string& name, const std::string& in) {
        EXPECT_EQ(in, folder.string());
        asked.push_back(name);
        if (name == "a.txt")
            return CMessagePane::Clash::KeepBoth;
        if (name == "link.bin")
            return CMessagePane::Clash::Replace;
        return CMessagePane::Clash::Skip;
    });
    const auto result = pane.SaveAll(folder.string());
    // Neither same.txt is asked about: the second one clashes only with a file of this same run,
    // and is numbered without a question.
    EXPECT_EQ(asked, (std::vector<std::string>{"a.txt", "link.bin", "skip.txt"}));
    // Of the six attachments only skip.txt is left out. Keep Both and Replace both count as saved.
    EXPECT_EQ(result.saved, 5);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(Read(folder / "a.txt"), "old a");
    EXPECT_EQ(Read(folder / "a (2).txt"), "new a");
    // The link must have given way to a regular file; with the link still there, the content read
    // next would be that of its target.
    EXPECT_FALSE(fs::is_symlink(folder / "link.bin"));
    EXPECT_EQ(Read(folder / "link.bin"), "new link");
    EXPECT_EQ(Read(outside.path() / "target"), "target");
    EXPECT_EQ(Read(folder / "skip.txt"), "old skip");
    EXPECT_EQ(Read(folder / "up.txt"), "up");
    EXPECT_FALSE(fs::exists(base.path() / "up.txt"));
    EXPECT_EQ(Read(folder / "same.txt"), "same 1");
    EXPECT_EQ(Read(folder / "same (2).txt"), "same 2");
    // Nothing saved may run.
    for (const auto& entry : fs::directory_iterator(folder)) {
        // status() follows links and would report the permissions of the target, so links are
        // ruled out first.
        ASSERT_FALSE(fs::is_symlink(entry.path())) << entry.path();
        EXPECT_EQ(fs::status(entry.path()).permissions() &
                      (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
                  fs::perms::none)
            << entry.path();
    }
}

// The button inside widget with that label; null when there is none.
GtkWidget* ButtonLabelled(GtkWidget* widget, const char* label) {
    // The label is compared with its mnemonic underscore, as in "_Keep Both". g_strcmp0 accepts
    // the null label of a button that has none.
    if (GTK_IS_BUTTON(widget) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), label) == 0)
        return widget;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        // The search goes depth first and stops at the first hit. The list of children is a new
        // one and is freed here, while the widgets in it still belong to their container.
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* p = children; p && !found; p = p->next)
            found = ButtonLabelled(GTK_WIDGET(p->data), label);
        g_list_free(children);
    }
    return found;
}

// Without a question of its own the pane asks with a box on the window;
// its Keep Both button numbers the new file.
TEST_F(AttachmentsTest, SaveAllAsksWithABoxOnTheWindow) {
    // The button is found by its English label, so the language must be fixed.
    const ScopedLanguage english({"LANG=en_US.UTF-8"});
    auto dlg = Open({Mail("files.eml", AttachmentsMail({{"a.txt", "new a"}}))});
    TempDir folder;
    std::ofstream(folder.path() / "a.txt") << "old a";
    // Filled in by the timer and read after SaveAll has returned. It lives on the test's stack and
    // therefore has to outlast the timer.
    struct Seen {
        std::string text;
        bool modal = false;
        bool answered = false;
    } seen;
    // SaveAll does not return until the box is answered, so the answer has to come from inside the
    // box's main loop. The timer is set beforehand, looks every 50 ms and removes itself once it
    // has seen the box.
    g_timeout_add(
        50,
        [](gpointer p) -> gboolean {
            auto& s = *static_cast<Seen*>(p);
            GtkWidget* box = VisibleToplevel(GTK_TYPE_MESSAGE_DIALOG);
            if (!box)
                return G_SOURCE_CONTINUE;
            gchar* text = nullptr;
            // g_object_get hands out a copy of the text, which must be freed here.
            g_object_get(box, "text", &text, nullptr);
            s.text = text ? text : "";
            g_free(text);
            s.modal = gtk_window_get_modal(GTK_WINDOW(box));
            if (GtkWidget* button = ButtonLabelled(box, "_Keep Both")) {
                gtk_button_clicked(GTK_BUTTON(button));
                s.answered = true;
            }
            return G_SOURCE_REMOVE;
        },
        &seen);
    const auto result = dlg->GetMessagePane().SaveAll(folder.path().string());
    EXPECT_TRUE(seen.answered);
    EXPECT_TRUE(seen.modal);
    EXPECT_NE(seen.text.find("a.txt"), std::string::npos) << seen.text;
    EXPECT_EQ(result.saved, 1);
    EXPECT_EQ(Read(folder.path() / "a.txt"), "old a");
    EXPECT_EQ(Read(folder.path() / "a (2).txt"), "new a");
}

// The family and size of a widget's font.
std::pair<std::string, int> FontOf(GtkWidget* widget) {
    // The style context returns a newly allocated description although the pointer is const, hence
    // the cast when it is freed. Pango counts in units of 1/PANGO_SCALE point, and the integer
    // division drops fractions: 10.5 points become 10.
    const PangoFontDescription* font = nullptr;
    gtk_style_context_get(gtk_widget_get_style_context(widget), GTK_STATE_FLAG_NORMAL, "font",
                          &font, nullptr);
    std::pair<std::string, int> result{pango_font_description_get_family(font) ?: "",
                                       pango_font_description_get_size(font) / PANGO_SCALE};
    pango_font_description_free(const_cast<PangoFontDescription*>(font));
    return result;
}

// A label somewhere inside widget.
GtkWidget* FirstLabel(GtkWidget* widget) {
    // The widget itself is tried first, then its children depth first; null when there is no label
    // at all.
    if (GTK_IS_LABEL(widget))
        return widget;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* p = children; p && !found; p = p->next)
            found = FirstLabel(GTK_WIDGET(p->data));
        g_list_free(children);
    }
    return found;
}

class DesktopFontTest : public AttachmentsTest {
protected:
    // The settings object is shared by the whole process. Resetting it here, and not at the end of
    // the test, also covers a test that stops at a failed assertion.
    void TearDown() override {
        gtk_settings_reset_property(gtk_settings_get_default(), "gtk-font-name");
    }
};

// The header lines, the list, its heading and the tabs take the desktop's
// font and follow it; the file-name label keeps the window's 9 points.
TEST_F(DesktopFontTest, PaneListAndTabsFollowTheDesktopsFont) {
    // Two pages make the strip.
    auto dlg =
        Open({Mail("two.eml", "From: a@example.org\r\nContent-Type: multipart/mixed; "
                              "boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\none\r\n"
                              "--b\r\nContent-Type: text/plain\r\n\r\ntwo\r\n--b\r\n"
                              "Content-Type: application/pdf; name=r.pdf\r\n\r\n%PDF\r\n"
                              "--b--\r\n")});
    const CMessagePane& pane = dlg->GetMessagePane();
    // The two names differ in family and in size. The second change shows that the widgets keep
    // following the setting, and do not just take it once.
    for (const char* name : {"DejaVu Serif 15", "DejaVu Sans 7"}) {
        g_object_set(gtk_settings_get_default(), "gtk-font-name", name, nullptr);
        Settle(50);
        // Pango splits the expected name itself, so both sides of the comparison come from the
        // same rules for family and size.
        PangoFontDescription* want = pango_font_description_from_string(name);
        const std::pair<std::string, int> expected{pango_font_description_get_family(want),
                                                   pango_font_description_get_size(want) /
                                                       PANGO_SCALE};
        pango_font_description_free(want);
        GtkNotebook* tabs = GTK_NOTEBOOK(dlg->GetTabs().Widget());
        // A tab's label may be a container with other widgets in it, so the text label is searched
        // for inside.
        GtkWidget* tabLabel =
            FirstLabel(gtk_notebook_get_tab_label(tabs, gtk_notebook_get_nth_page(tabs, 0)));
        ASSERT_NE(tabLabel, nullptr);
        ASSERT_NE(FirstLabel(pane.GetHeadersWidget()), nullptr);
        for (GtkWidget* widget : {FirstLabel(pane.GetHeadersWidget()), pane.GetHeadingWidget(),
                                  pane.GetListWidget(), tabLabel})
            EXPECT_EQ(FontOf(widget), expected) << name << " " << G_OBJECT_TYPE_NAME(widget);
        // Only the size is compared: it must stay at 9 while the desktop's font goes from 15 to 7.
        const auto label = FontOf(gtk_bin_get_child(GTK_BIN(dlg->GetFileNameLabel())));
        EXPECT_EQ(label.second, 9) << name;
    }
}

// Needs no window: the function only turns a font name into CSS text.
TEST(DesktopFontStyleTest, NamesTheFamilyAndTheSize) {
    EXPECT_EQ(DesktopFontStyle("Cantarell 11"),
              ".pemblor-desktop-font, .pemblor-desktop-font * { font-family: \"Cantarell\"; "
              "font-size: 11.00pt; }");
    // The family may contain spaces and even end in letters that look like a style. "Bold" is a
    // style and is dropped, and 10.5 is written with two decimals.
    EXPECT_EQ(DesktopFontStyle("Noto Sans CJK JP Bold 10.5"),
              ".pemblor-desktop-font, .pemblor-desktop-font * { font-family: \"Noto Sans CJK JP\"; "
              "font-size: 10.50pt; }");
    // A name without a size gives no font-size, so the size in force elsewhere still applies. An
    // empty name gives no rule at all.
    EXPECT_EQ(DesktopFontStyle("Sans"),
              ".pemblor-desktop-font, .pemblor-desktop-font * { font-family: \"Sans\"; }");
    EXPECT_EQ(DesktopFontStyle(""), "");
}

// The signature's line wraps and carries its whole text as tooltip.
TEST_F(AttachmentsTest, SignatureLineWrapsWithItsWholeTextAsTooltip) {
    auto dlg = Open({Mail("files.eml", AttachmentsMail({{"a.txt", "x"}}))});
    CMessagePane& pane = dlg->GetMessagePane();
    // One word of 300 letters offers no space to break at, so the label must be able to break
    // inside a word to stay within the window.
    const std::string value(300, 'w');
    // The three fields are the caption, the text shown and further detail. The detail is absent
    // from the line and appears only in the tooltip, below the text.
    pane.SetSecurityLines({SecurityLine{"Signature", "good, by " + value, "gpg says more"}});
    Settle(50);
    // The grid sits two single-child containers below the security widget. Column 0 holds the
    // caption and column 1 the text, with one row for each line.
    GtkWidget* grid =
        gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(pane.GetSecurityWidget()))));
    GtkWidget* line = GTK_IS_GRID(grid) ? gtk_grid_get_child_at(GTK_GRID(grid), 1, 0) : nullptr;
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(gtk_label_get_line_wrap(GTK_LABEL(line)));
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(line)), "good, by " + value);
    // The tooltip text is a copy to be freed, and is null when none is set.
    gchar* tip = gtk_widget_get_tooltip_text(line);
    EXPECT_EQ(std::string(tip ? tip : ""), "good, by " + value + "\ngpg says more");
    g_free(tip);
    // Wrapped within the window's width, not cut at its end.
    EXPECT_LE(gtk_widget_get_allocated_width(line),
              gtk_widget_get_allocated_width(GTK_WIDGET(dlg->GetWindow())));
    // The caption "Signature" takes one line, so its height serves as the measure. More than twice
    // that means the text runs over several lines.
    EXPECT_GT(gtk_widget_get_allocated_height(line),
              2 * gtk_widget_get_allocated_height(gtk_grid_get_child_at(GTK_GRID(grid), 0, 0)));
}

} // namespace
} // namespace viewer_test
