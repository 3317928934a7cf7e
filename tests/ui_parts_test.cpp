// The parts of the window on their own: the tab strip that keeps at most 128
// GTK pages, the dropped files' paths, the images, the font and the About box.
#include "about_dlg.h"
#include "attachments.h"
#include "file_drop.h"
#include "page_strip.h"
#include "ui_resources.h"
#include "viewer_test_util.h"

#include <fontconfig/fontconfig.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <array>
#include <functional>

namespace viewer_test {
namespace {

// A strip in a window of its own.
class PageStripTest : public ::testing::Test {
protected:
    // The strip is built on the notebook, so m_notebook has to stay declared before m_strip. The
    // window takes over the new notebook's floating reference when it is added.
    PageStripTest()
        : m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
          m_notebook(GTK_NOTEBOOK(gtk_notebook_new())), m_strip(m_notebook) {
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_notebook));
        gtk_widget_show_all(m_window);
        // Tests compare this record with what they did, to tell the user's choices from the
        // program's own changes.
        m_strip.SetSelectHandler([this](int item) { m_selected.push_back(item); });
    }
    // GTK itself holds a toplevel window until it is destroyed. The notebook inside goes with it,
    // before m_strip's destructor runs.
    ~PageStripTest() override { gtk_widget_destroy(m_window); }

    // Reads the tabs from GTK and not from the strip, so that the two can be compared. It relies
    // on each tab label being a plain GtkLabel.
    std::vector<std::string> ShownLabels() const {
        std::vector<std::string> labels;
        for (int k = 0; k < gtk_notebook_get_n_pages(m_notebook); ++k)
            labels.push_back(gtk_label_get_text(GTK_LABEL(
                gtk_notebook_get_tab_label(m_notebook, gtk_notebook_get_nth_page(m_notebook, k)))));
        return labels;
    }

    // The notebook shows a run of consecutive tabs as full as it can be, the
    // selected one among them and on its current page.
    void ExpectShownAroundSelection() const {
        // Needs at least one tab: with none shown, the two checks of the selection's place cannot
        // both hold. A failed ASSERT leaves this function only, and the calling test goes on.
        const int count = m_strip.Count();
        const std::vector<std::string> shown = ShownLabels();
        ASSERT_EQ(static_cast<int>(shown.size()), std::min(count, PageStrip::kShownTabs));
        const int first = m_strip.FirstShown();
        // The run may not reach past the last tab; the loop below would then ask for labels that
        // do not exist.
        ASSERT_LE(first + static_cast<int>(shown.size()), count);
        for (std::size_t k = 0; k < shown.size(); ++k)
            EXPECT_EQ(shown[k], m_strip.Label(first + static_cast<int>(k))) << k;
        const int sel = m_strip.Selected();
        ASSERT_GE(sel, first);
        ASSERT_LT(sel, first + static_cast<int>(shown.size()));
        // Pages count from the first shown tab: if that is tab 836, tab 900 has to be on page 64.
        EXPECT_EQ(gtk_notebook_get_current_page(m_notebook), sel - first);
    }

    // The number in the path lets a test see that a tab kept its own page while others moved
    // around it.
    static PageTab Page(int n) { return PageTab{.path = "/page/" + std::to_string(n)}; }

    GtkWidget* m_window;
    GtkNotebook* m_notebook;
    PageStrip m_strip;
    std::vector<int> m_selected;
};

TEST_F(PageStripTest, ManyTabsKeepTheirPagesAndShowTheSelectedOne) {
    // Far more tabs than the notebook shows at once, so most of them exist in the strip alone.
    constexpr int kCount = 1000;
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(m_strip.Append("Tab-" + std::to_string(i), Page(i)), i);
    EXPECT_EQ(m_strip.Count(), kCount);
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(m_strip.Page(i)->path, "/page/" + std::to_string(i));
    // An index outside the strip gives a null page and an empty label. The selection is still the
    // first tab, as later appends do not move it.
    EXPECT_EQ(m_strip.Page(kCount), nullptr);
    EXPECT_EQ(m_strip.Label(-1), "");
    EXPECT_EQ(m_strip.Selected(), 0);
    ExpectShownAroundSelection();

    // A jump far ahead, one to the last tab and one back near the start. In the last two the
    // selected tab is too close to an end to stand in the middle of the shown run.
    for (int item : {900, kCount - 1, 5}) {
        EXPECT_TRUE(m_strip.Select(item));
        EXPECT_EQ(m_strip.Selected(), item);
        ExpectShownAroundSelection();
    }
    EXPECT_FALSE(m_strip.Select(kCount));
    // Select is the program's own choice, so the handler has heard nothing so far.
    EXPECT_TRUE(m_selected.empty());

    // The user steps past the last shown tab: the window follows.
    const int last = gtk_notebook_get_n_pages(m_notebook) - 1;
    // The selected tab less its page is the first shown tab. If tab 5 is on page 5 of 128, that is
    // 0, and the last page holds tab 0 + 127. It is worked out before the page changes, as both
    // values change with it.
    const int item = m_strip.Selected() - gtk_notebook_get_current_page(m_notebook) + last;
    // Calling GTK directly stands for a click on the tab: the strip learns of it only from the
    // notebook.
    gtk_notebook_set_current_page(m_notebook, last);
    // The selection changes at once, though the shown run moves later.
    EXPECT_EQ(m_strip.Selected(), item);
    // The strip recentres on its idle turn, however long the machine takes.
    EXPECT_TRUE(WaitUntil([&] {
        const int current = gtk_notebook_get_current_page(m_notebook);
        return current > 0 && current < last;
    }));
    // Recentring gives the tab another page number, but it stays the selected one.
    EXPECT_EQ(m_strip.Selected(), item);
    ExpectShownAroundSelection();
    EXPECT_GT(gtk_notebook_get_current_page(m_notebook), 0);
    EXPECT_LT(gtk_notebook_get_current_page(m_notebook), last);
    // This step works only because recentring put further tabs after the current page.
    gtk_notebook_next_page(m_notebook);
    EXPECT_EQ(m_strip.Selected(), item + 1);
    // Just the two steps of the user were heard, not the page change made by recentring.
    EXPECT_EQ(m_selected, (std::vector<int>{item, item + 1}));

    // Inserting and removing before, at, inside and after the window; the
    // selected tab stays selected.
    enum Where { kFront, kBeforeSel, kAtSel, kAfterSel, kFarAfterSel, kEnd };
    // Five steps insert and five remove, so the count ends where it began. None removes the
    // selected tab; the case RemoveSelected below does that.
    const struct {
        bool insert;
        Where where;
    } steps[] = {{true, kFront},     {true, kAtSel},       {true, kAfterSel},  {true, kEnd},
                 {false, kFront},    {false, kBeforeSel},  {false, kAfterSel}, {false, kEnd},
                 {true, kBeforeSel}, {false, kFarAfterSel}};
    for (const auto& step : steps) {
        const int sel = m_strip.Selected();
        const int lastItem = m_strip.Count() - 1;
        // An insertion at the end goes one past the last tab, a removal takes the last one. The
        // far position is 300 tabs on, beyond the shown run, but held to the last tab.
        const int at = step.where == kFront       ? 0
                       : step.where == kBeforeSel ? sel - 1
                       : step.where == kAtSel     ? sel
                       : step.where == kAfterSel  ? sel + 1
                       : step.where == kEnd       ? lastItem + (step.insert ? 1 : 0)
                                                  : std::min(sel + 300, lastItem);
        if (step.insert)
            EXPECT_EQ(m_strip.Insert(at, "new-" + std::to_string(at), Page(-1)), at);
        else
            EXPECT_TRUE(m_strip.Remove(at));
        // With tab 10 selected, inserting at 10 moves it to 11, removing 9 moves it to 9, and a
        // change at 11 leaves it at 10.
        const int expected = at > sel || (at == sel && !step.insert) ? sel
                             : step.insert                           ? sel + 1
                                                                     : sel - 1;
        EXPECT_EQ(m_strip.Selected(), expected) << step.insert << " at " << at;
        ExpectShownAroundSelection();
    }
    EXPECT_EQ(m_strip.Count(), kCount);
    // A selected tab whose index shifts is not a new choice, so the handler heard none of the
    // steps.
    EXPECT_EQ(m_selected.size(), 2u);

    m_strip.Clear();
    EXPECT_EQ(gtk_notebook_get_n_pages(m_notebook), 0);
    EXPECT_EQ(m_strip.Selected(), -1);
    // After Clear the strip can be filled again, and its first tab is selected as in a new one.
    EXPECT_EQ(m_strip.Append("again", Page(7)), 0);
    EXPECT_EQ(m_strip.Selected(), 0);
    ExpectShownAroundSelection();
}

// One action on a strip of three tabs with the first selected. A selectedAfter of -1 means that no
// tab is left.
struct SelectCase {
    const char* name;
    std::function<void(PageStrip&, GtkNotebook*)> run;
    int selectedAfter;
    bool heard; // the handler heard of it
};

// PageStripTest is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class PageStripSelectTest : public PageStripTest,
                            public ::testing::WithParamInterface<SelectCase> {};

TEST_P(PageStripSelectTest, OnlyTheUsersChoicesAreHeard) {
    for (int i = 0; i < 3; ++i)
        m_strip.Append("Tab" + std::to_string(i), Page(i));
    Settle(30);
    // Cleared after settling, so that a late report from the appends is not taken for one from the
    // action. The second Settle gives late reports of the action itself time to arrive.
    m_selected.clear();
    GetParam().run(m_strip, m_notebook);
    Settle(30);
    EXPECT_EQ(m_strip.Selected(), GetParam().selectedAfter);
    // A heard choice is reported exactly once, with the index that ends up selected.
    EXPECT_EQ(m_selected,
              GetParam().heard ? std::vector<int>{GetParam().selectedAfter} : std::vector<int>{});
}

// Inserting before the selected tab moves it from 0 to 1, and after removing it the next tab takes
// index 0. The handler hears of neither.
INSTANTIATE_TEST_SUITE_P(
    Operations, PageStripSelectTest,
    ::testing::Values(
        SelectCase{"User", [](PageStrip&, GtkNotebook* n) { gtk_notebook_set_current_page(n, 2); },
                   2, true},
        SelectCase{"UserByKey", [](PageStrip&, GtkNotebook* n) { gtk_notebook_next_page(n); }, 1,
                   true},
        SelectCase{"Select", [](PageStrip& s, GtkNotebook*) { EXPECT_TRUE(s.Select(2)); }, 2,
                   false},
        SelectCase{"SelectOutOfRange",
                   [](PageStrip& s, GtkNotebook*) { EXPECT_FALSE(s.Select(3)); }, 0, false},
        SelectCase{"Insert", [](PageStrip& s, GtkNotebook*) { s.Insert(0, "new", {}); }, 1, false},
        SelectCase{"RemoveSelected", [](PageStrip& s, GtkNotebook*) { s.Remove(0); }, 0, false},
        SelectCase{"Clear", [](PageStrip& s, GtkNotebook*) { s.Clear(); }, -1, false},
        SelectCase{"ClearFromTheLastTab",
                   [](PageStrip& s, GtkNotebook*) {
                       // GTK changes the current page when that page is removed, and starting from
                       // the last tab lets Clear meet this. The handler must not hear of such a
                       // change.
                       s.Select(2);
                       s.Clear();
                   },
                   -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct UriCase {
    const char* list;
    std::vector<std::string> paths;
};

class UriListTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(UriListTest, GivesLocalPathsInOrder) {
    EXPECT_EQ(file_drop::UriListToLocalPaths(GetParam().list), GetParam().paths);
}

// Escapes are decoded as UTF-8 bytes, and "localhost" counts as this machine. Comment lines, other
// schemes and other hosts are left out without an error, and the last line needs no line end.
INSTANTIATE_TEST_SUITE_P(
    Cases, UriListTest,
    ::testing::Values(
        UriCase{"file:///tmp/a%20b.eml\r\n", {"/tmp/a b.eml"}},
        UriCase{"file:///x/1.eml\r\nfile:///x/2.eml\r\nfile:///x/3.eml\r\n",
                {"/x/1.eml", "/x/2.eml", "/x/3.eml"}},
        UriCase{"# a comment\r\nhttp://example.org/a.html\r\nfile:///m.eml", {"/m.eml"}},
        UriCase{"file://localhost/l.eml\r\nfile://elsewhere.invalid/r.eml\r\n", {"/l.eml"}},
        UriCase{"file:///%E3%83%A1%E3%83%BC%E3%83%AB.eml", {"/メール.eml"}}, UriCase{"", {}}));

TEST(TextDrop, GivesTheLinesThatNameLocalFiles) {
    TempDir dir;
    const std::string a = dir.Write("a b.eml", "x");
    const std::string b = dir.Write("b.eml", "x");
    // The URI is a string that GLib allocates; it is copied into the text before g_free.
    gchar* uri = g_filename_to_uri(b.c_str(), nullptr, nullptr);
    const std::string text =
        "words\n" + a + "\r\nrelative.eml\n" + dir.prefix() + "missing.eml\n" + uri + "\n\n" + a;
    g_free(uri);
    // A line counts only if it is an absolute path or file URI of an existing file. A file named
    // twice comes twice, in the order of the lines, and the blank in "a b.eml" needs no escape.
    EXPECT_EQ(file_drop::TextToLocalPaths(text), (std::vector<std::string>{a, b, a}));
    EXPECT_TRUE(file_drop::TextToLocalPaths("").empty());
    EXPECT_TRUE(file_drop::TextToLocalPaths("http://example.org/m.eml").empty());
}

// The caller owns the image and has to unref it. A missing resource gives null, as the error is
// not asked for.
GdkPixbuf* Image(const std::string& name) {
    return gdk_pixbuf_new_from_resource(("/org/quor/Pemblor/icons/" + name).c_str(), nullptr);
}

// Rows may be padded, so a row is found by the rowstride and not by width times channels. With 4
// channels and a rowstride of 84, pixel (3, 2) begins at 2 * 84 + 3 * 4 = 180. An image without
// alpha counts as opaque. The position is not checked against the size.
std::array<int, 4> PixelAt(GdkPixbuf* image, int x, int y) {
    const guchar* p = gdk_pixbuf_read_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                      x * gdk_pixbuf_get_n_channels(image);
    return {p[0], p[1], p[2], gdk_pixbuf_get_n_channels(image) == 4 ? p[3] : 255};
}

TEST(Images, ToolBarImagesAtOneAndTwiceTheScale) {
    ui_resources::LoadStyle();
    for (const char* name : {"refresh", "file-name", "tab-top", "tab-bottom", "about"}) {
        SCOPED_TRACE(name);
        GdkPixbuf* small = Image(std::string(name) + ".png");
        GdkPixbuf* large = Image(std::string(name) + "@2x.png");
        ASSERT_NE(small, nullptr);
        ASSERT_NE(large, nullptr);
        ASSERT_EQ(gdk_pixbuf_get_width(small), 21);
        ASSERT_EQ(gdk_pixbuf_get_height(small), 16);
        ASSERT_EQ(gdk_pixbuf_get_width(large), 42);
        ASSERT_EQ(gdk_pixbuf_get_height(large), 32);
        // Counts the solid pixels, so that an image that is blank but has the right size fails
        // too.
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 21; ++x) {
                const auto pixel = PixelAt(small, x, y);
                // The button face is transparent, never drawn light gray.
                EXPECT_FALSE(pixel[3] == 255 && pixel[0] == 192 && pixel[1] == 192 &&
                             pixel[2] == 192);
                opaque += pixel[3] == 255;
                // k goes through a block of two by two: pixel (3, 2) of the small image must equal
                // (6, 4), (7, 4), (6, 5) and (7, 5) of the large one. The large image is thus an
                // exact doubling.
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(PixelAt(large, 2 * x + k % 2, 2 * y + k / 2), pixel) << x << "," << y;
            }
        EXPECT_GT(opaque, 40);
        g_object_unref(small);
        g_object_unref(large);
    }
}

TEST(Images, ProgramIconInBothSizesWithItsEnvelopeAndPage) {
    ui_resources::LoadStyle();
    const auto icons = ui_resources::ProgramIcons();
    std::vector<int> sizes;
    for (GList* p = icons.get(); p; p = p->next)
        sizes.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(p->data)));
    // Sorted, so the test asks for the two sizes but not for their order in the list.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 32}));
    GdkPixbuf* big = Image("pemblor-32.png");
    ASSERT_NE(big, nullptr);
    // The exact colours would also show a wrong channel order: with red and blue swapped, this
    // yellow would become cyan.
    EXPECT_EQ(PixelAt(big, 5, 27), (std::array<int, 4>{255, 255, 0, 255}));
    EXPECT_EQ(PixelAt(big, 12, 2), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(PixelAt(big, 10, 7), (std::array<int, 4>{0, 0, 255, 255})); // the H of HTML
    g_object_unref(big);
}

// The family that fontconfig gives for a face name.
std::string MatchFamily(const char* face) {
    // The two substitutions have to come before the match: they apply the configuration's aliases
    // and fill in defaults. FcFontMatch then gives the nearest font even for a face that is not
    // installed, so callers compare the returned family with the one they want.
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string family;
    FcChar8* name = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        family = reinterpret_cast<const char*>(name);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return family;
}

TEST_F(ViewerTest, WindowTextsUseTheProgramsFontAndTheMenusTheDesktops) {
    auto dlg = Open();
    // Without this font the aliases have nothing to lead to, and the checks below would fail for a
    // reason outside the program.
    if (MatchFamily("IPAPGothic") != "IPAPGothic")
        GTEST_SKIP() << "IPAPGothic (fonts-ipafont-gothic) is not installed";
    for (const char* face : {"ＭＳ Ｐゴシック", "MS PGothic"})
        EXPECT_EQ(MatchFamily(face), "IPAPGothic") << face;
    // An unrelated face must not end at the same font, or the matches above would prove nothing.
    EXPECT_NE(MatchFamily("DejaVu Sans"), "IPAPGothic");
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(dlg->GetFileNameLabel()));
    const PangoFontDescription* font = nullptr;
    // GTK hands out a copy of the font description, which the caller frees; hence the cast from
    // const further down.
    gtk_style_context_get(gtk_widget_get_style_context(label), GTK_STATE_FLAG_NORMAL, "font", &font,
                          nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(pango_font_description_get_family(font), "ＭＳ Ｐゴシック");
    // Pango counts 1024 units to a point, so 9 points are 9216.
    EXPECT_EQ(pango_font_description_get_size(font), 9 * PANGO_SCALE);
    pango_font_description_free(const_cast<PangoFontDescription*>(font));
    // The menu's label must not have the program's font. The pointer is filled again with a new
    // copy, which is freed in turn.
    GtkWidget* menu = MenuItem(*dlg, {"表示(_V)"});
    gtk_style_context_get(gtk_widget_get_style_context(gtk_bin_get_child(GTK_BIN(menu))),
                          GTK_STATE_FLAG_NORMAL, "font", &font, nullptr);
    EXPECT_STRNE(pango_font_description_get_family(font), "ＭＳ Ｐゴシック");
    pango_font_description_free(const_cast<PangoFontDescription*>(font));
}

TEST_F(ViewerTest, AboutBoxIsModalCentredOnTheWindowAndFixedInSize) {
    auto dlg = Open();
    dlg->PlaceWindow({100, 80, 700, 600});
    Settle();
    // The starting values are the opposite of what is expected, such as resizable or 1000 pixels
    // off, so a value that was never read cannot pass.
    struct Seen {
        explicit Seen(CViewerDlg& window) : dlg(window) {}
        CViewerDlg& dlg;
        bool shown = false;
        std::string title;
        std::string version;
        bool modal = false;
        bool resizable = true;
        bool transient = false;
        bool icon = false;
        int dx = 1000;
        int dy = 1000;
    } seen(*dlg);
    // Run holds this function in a main loop of its own until the box closes, so the box is looked
    // at from a timer set beforehand. The timer comes back every 50 ms until the box is ready.
    g_timeout_add(
        50,
        [](gpointer p) -> gboolean {
            auto& s = *static_cast<Seen*>(p);
            GtkWindow* about = nullptr;
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next)
                if (GTK_IS_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
                    about = GTK_WINDOW(w->data);
            // Only the list is freed; the windows in it still belong to GTK.
            g_list_free(windows);
            // A widget reports a width of 1 until it has been laid out, and positions and sizes
            // read before that would mean nothing.
            if (!about || gtk_widget_get_allocated_width(GTK_WIDGET(about)) <= 1)
                return G_SOURCE_CONTINUE;
            s.shown = true;
            s.title = gtk_window_get_title(about);
            s.modal = gtk_window_get_modal(about);
            s.resizable = gtk_window_get_resizable(about);
            s.transient = gtk_window_get_transient_for(about) == s.dlg.GetWindow();
            // Goes through all the widgets of the box with a stack. Labels directly inside buttons
            // are passed over, as the last label found is the one kept as the version.
            std::vector<GtkWidget*> pending{GTK_WIDGET(about)};
            while (!pending.empty()) {
                GtkWidget* widget = pending.back();
                pending.pop_back();
                if (GTK_IS_LABEL(widget) && !GTK_IS_BUTTON(gtk_widget_get_parent(widget)))
                    s.version = gtk_label_get_text(GTK_LABEL(widget));
                if (GTK_IS_IMAGE(widget))
                    s.icon = gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_SURFACE;
                if (GTK_IS_CONTAINER(widget)) {
                    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
                    for (GList* c = children; c; c = c->next)
                        pending.push_back(GTK_WIDGET(c->data));
                    g_list_free(children);
                }
            }
            int x = 0;
            int y = 0;
            int cx = 0;
            int cy = 0;
            gtk_window_get_position(about, &x, &y);
            gtk_window_get_size(about, &cx, &cy);
            int mx = 0;
            int my = 0;
            int mcx = 0;
            int mcy = 0;
            gtk_window_get_position(s.dlg.GetWindow(), &mx, &my);
            gtk_window_get_size(s.dlg.GetWindow(), &mcx, &mcy);
            // Compares the two centres: a box of 300 x 200 at (300, 200) and a window of 700 x 500
            // at (100, 50) both have theirs at (450, 300), which gives 0 and 0.
            s.dx = (x + cx / 2) - (mx + mcx / 2);
            s.dy = (y + cy / 2) - (my + mcy / 2);
            // Closing the window this way sends a delete event, which is why Run is expected to
            // return GTK_RESPONSE_DELETE_EVENT. Without it Run would go on waiting.
            gtk_window_close(about);
            return G_SOURCE_REMOVE;
        },
        &seen);
    CAboutDlg about;
    EXPECT_EQ(about.Run(dlg->GetWindow()), GTK_RESPONSE_DELETE_EVENT);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, "ﾊﾞｰｼﾞｮﾝ情報 Pemblor");
    EXPECT_EQ(seen.version, "Pemblor Version 2.0");
    EXPECT_TRUE(seen.modal);
    EXPECT_FALSE(seen.resizable);
    EXPECT_TRUE(seen.transient);
    EXPECT_TRUE(seen.icon);
    // Two pixels are allowed, as halving odd sizes in whole numbers already shifts a centre.
    EXPECT_LE(std::abs(seen.dx), 2);
    EXPECT_LE(std::abs(seen.dy), 2);
}

// The attachments apart from the pane: what they are, which may be opened,
// and the files of the private folder, which go with the mail (all but the
// one kept).
TEST_F(ViewerTest, AttachmentsAreCollectedJudgedAndWrittenPrivately) {
    namespace fs = std::filesystem;
    const std::string path = Mail(
        "att.eml", "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
                   "--o\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                   "--o\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; "
                   "filename=note.txt\r\n\r\nshort\r\n"
                   "--o\r\nContent-Type: application/x-sh; name=\"run.sh\"\r\n\r\n#!/bin/sh\r\n"
                   "--o\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\nhi\r\n"
                   "--o--\r\n");
    mail::MailSource source;
    ASSERT_TRUE(source.Open(path));
    ASSERT_TRUE(source.Parse());
    MailAttachments list;
    // The tree of parts is moved out of the source, so source.root is not to be used from here on.
    list.Collect(path, std::make_shared<const mail::MimePart>(std::move(source.root)));
    ASSERT_EQ(list.Rows().size(), 3u);
    EXPECT_EQ(list.Rows()[0].name, "note.txt");
    EXPECT_TRUE(list.Rows()[0].bSizeExact);
    // "short" has 5 bytes: the line end before a delimiter belongs to the delimiter and not to the
    // part.
    EXPECT_EQ(list.Rows()[0].size, 5u);
    EXPECT_EQ(list.Rows()[1].name, "run.sh");
    EXPECT_EQ(list.Rows()[2].name, "message.eml");
    EXPECT_TRUE(list.MayOpen(0));
    // The script is refused with a reason to show, while the text and the inner mail may be
    // opened. An index past the last row is refused as well.
    EXPECT_FALSE(list.MayOpen(1));
    EXPECT_FALSE(list.Rows()[1].refusal.empty());
    EXPECT_TRUE(list.MayOpen(2));
    EXPECT_FALSE(list.MayOpen(3));

    // Writing the same row twice must not overwrite the first file: the second one gets a number
    // in its name, in the same folder.
    const MailAttachments::Written first = list.WritePrivateFile(0);
    const MailAttachments::Written second = list.WritePrivateFile(0);
    ASSERT_TRUE(first.error.empty()) << first.error;
    EXPECT_EQ(testing_support::ReadAll(first.path), "short");
    EXPECT_EQ(first.size, 5u);
    EXPECT_EQ(fs::path(second.path).filename(), "note (2).txt");
    EXPECT_EQ(fs::path(first.path).parent_path(), fs::path(list.Folder()));
    // Copied before Clear, so that the folder can still be checked by its path afterwards.
    const std::string folder = list.Folder();
    // Empties the list and removes the files except the one named, so the folder has to stay as
    // well.
    list.Clear(second.path);
    EXPECT_TRUE(list.Rows().empty());
    EXPECT_FALSE(fs::exists(first.path));
    EXPECT_TRUE(fs::exists(second.path));
    // The rows are already gone, yet this call still has to find the kept file and the folder and
    // remove both.
    list.Clear();
    EXPECT_FALSE(fs::exists(second.path));
    EXPECT_FALSE(fs::exists(folder));
}

} // namespace
} // namespace viewer_test
