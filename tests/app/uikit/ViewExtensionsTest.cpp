// The view extensions: two-phase making, placement that follows resizes,
// fades, the gradient slot, tinting and literal highlighting.
#include <gtest/gtest.h>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include "app/uikit/GradientLayer.h"
#include "app/uikit/ImageTint.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/TextHighlight.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/ViewPlacement.h"
#include "app/uikit/WidgetServices.h"

namespace sorven {
namespace {

// Writes down the order in which make calls its two phases. The constructor calls neither, since a
// virtual call made there would not reach a derived class's setupView.
class PhasedView : public QWidget {
public:
    void buildContent() {
        content = new QLabel(this);
        steps.push_back("content");
    }
    // The entry tells whether the content existed at that moment, so a wrong order shows in the
    // text itself.
    virtual void setupView() { steps.push_back(content ? "setup after content" : "setup without content"); }
    QLabel* content = nullptr;
    std::vector<std::string> steps;
};

TEST(MakeView, BuildsTheContentThenSetsUpOnce) {
    std::unique_ptr<PhasedView> view(make<PhasedView>());
    // Comparing the whole list checks the number of calls as well as their order: a phase run
    // twice would add an entry.
    EXPECT_EQ(view->steps, (std::vector<std::string>{"content", "setup after content"}));
    EXPECT_EQ(view->findChildren<QLabel*>().size(), 1);
}

TEST(ViewPlacement, CentredAndPinnedViewsFollowTheirParentsSize) {
    QWidget parent;
    parent.resize(300, 200);
    parent.show();  // a hidden widget hears of its resizes only once shown
    auto* centred = new QWidget;
    centred->resize(50, 40);
    addSubviewCentered(centred, &parent);
    // Its size is kept and the rest is halved: (300 - 50) / 2 = 125 and (200 - 40) / 2 = 80.
    EXPECT_EQ(centred->geometry(), QRect(125, 80, 50, 40));

    auto* inset = new QWidget;
    // The offsets are added to the parent's edges, so positive ones move in from the left and top
    // and negative ones from the right and bottom: 300 - 20 - 20 = 260 wide, 200 - 20 - 20 = 160
    // high.
    addSubviewPinned(inset, &parent, Ordering::below, nullptr, {20, -20, -20, 20});
    EXPECT_EQ(inset->geometry(), QRect(20, 20, 260, 160));
    auto* corner = new QWidget;
    corner->resize(30, 10);
    // An edge without an offset stays free, so the view keeps its own size and hangs on the other
    // two: after the resize 400 - 5 - 30 = 365 and 300 - 5 - 10 = 285.
    addSubviewPinned(corner, &parent, Ordering::above, centred, {std::nullopt, -5, -5, std::nullopt});

    parent.resize(400, 300);
    EXPECT_EQ(centred->geometry(), QRect(175, 130, 50, 40));
    EXPECT_EQ(inset->geometry(), QRect(20, 20, 360, 260));
    EXPECT_EQ(corner->geometry(), QRect(365, 285, 30, 10));
    // Below everything, and just above its sibling.
    const auto order = parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(order.indexOf(inset), 0);
    EXPECT_EQ(order.indexOf(corner), order.indexOf(centred) + 1);
}

// Some of these tests need instant fades and others real ones. Resetting the shared animator after
// each keeps them independent of the order they run in.
class AnimatorMode : public testing::Test {
protected:
    void TearDown() override { WidgetServices::current().animator().setInstant(false); }
};

TEST_F(AnimatorMode, FadeHidesAndDetachesWhenAskedThenCompletes) {
    WidgetServices::current().animator().setInstant(true);
    QWidget parent;
    auto* view = new QWidget(&parent);
    int completions = 0;
    animateAlpha(view, 0, 0.3, {.hideWhenDone = true, .removeWhenDone = true}, [&] { ++completions; });
    // The fade has taken the view off its parent, which would otherwise have deleted it, so the
    // test owns it from here.
    std::unique_ptr<QWidget> owned(view);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(viewAlpha(view), 0);
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->parentWidget(), nullptr);

    animateAlpha(view, 1, 0.3, {.unhideFirst = true});
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(viewAlpha(view), 1);
}

TEST_F(AnimatorMode, ARealFadeEndsOnTheEventLoopAndAViewGoneMidwayStillCompletes) {
    QWidget parent;
    auto* view = new QWidget(&parent);
    bool done = false;
    animateAlpha(view, 0.25, 0.05, {.hideWhenDone = true}, [&] { done = true; });
    EXPECT_FALSE(done);
    // The 5000 ms are only an upper limit; the wait ends as soon as the fade completes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_NEAR(viewAlpha(view), 0.25, 1e-6);
    // Hiding follows from the option and not from the final alpha, which is 0.25 here.
    EXPECT_TRUE(view->isHidden());

    bool completed = false;
    QPointer<QWidget> gone(new QWidget(&parent));
    // The fade would last 10 s and the wait below gives up after 5 s, so a completion in time can
    // only come from the view's deletion.
    animateAlpha(gone, 0, 10, {.removeWhenDone = true}, [&] { completed = true; });
    delete gone.data();
    EXPECT_TRUE(QTest::qWaitFor([&] { return completed; }, 5000));
}

// The toolkit's messages while a test part runs.
class ToolkitMessages {
public:
    ToolkitMessages() {
        messages().clear();
        // Qt takes a plain function here, so the lambda cannot capture the object. That is why the
        // lines live in a static list, which the constructor empties for each use.
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            messages().push_back(text.toStdString());
        });
    }
    // The handler is global to the process, so the earlier one has to be put back.
    ~ToolkitMessages() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& messages() {
        static std::vector<std::string> lines;
        return lines;
    }

private:
    QtMessageHandler previous_ = nullptr;
};

TEST_F(AnimatorMode, AViewWithAShadowedPartFadesAtOnceAndEverythingIsPainted) {
    // An editor's panel on the screen, with a shadowed label inside, as
    // its controls have.
    QWidget panel;
    panel.resize(200, 100);
    auto* label = new QLabel("Text Size", &panel);
    // The shadow is a graphics effect on a child, and that is what makes the fade of the whole
    // panel jump to its end.
    addShadow(label, Color(0, 0, 0, 1), 5, QPointF(0, 0));
    panel.show();
    // Until the window is exposed a repaint draws nothing, and the check for messages would pass
    // without having tested the painting.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const ToolkitMessages toolkit;
    bool done = false;
    animateAlpha(&panel, 0.5, 0.3, {}, [&] { done = true; });
    // The animator is not in instant mode here, so only the shadow inside explains a 0.3 s fade
    // being done on return.
    EXPECT_TRUE(done) << "faded over time";
    EXPECT_NEAR(viewAlpha(&panel), 0.5, 1e-6);
    panel.repaint();
    QTest::qWait(50);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(ToolkitMessages::messages().empty()) << ToolkitMessages::messages().front();

    // Without an effect inside, a view still fades.
    QWidget plain;
    bool plainDone = false;
    animateAlpha(&plain, 0.5, 0.3, {}, [&] { plainDone = true; });
    EXPECT_FALSE(plainDone);
}

TEST(GradientLayer, OneSlotAndOnlyTheBackmostGradientIsTheSlots) {
    QWidget view;
    view.resize(100, 20);
    auto* content = new QWidget(&view);
    // The last two points are fractions of the view's size, so this gradient runs left to right at
    // half height.
    addGradient(&view, {Color(0xFF0000, 1), Color(0x0000FF, 1)}, {0, 1}, std::nullopt, {0, 0.5}, {1, 0.5});
    addGradient(&view, {Color(0x00FF00, 1), Color(0x0000FF, 1)}, {0, 1}, std::nullopt, {0, 0.5}, {1, 0.5});
    EXPECT_EQ(view.findChildren<GradientLayer*>().size(), 1);
    EXPECT_EQ(GradientLayer::backmost(&view), view.findChild<GradientLayer*>());

    const QImage image = view.grab().toImage();
    // At the left end the first gradient would be red with hardly any green, so this shows that
    // the second took its place.
    EXPECT_GT(image.pixelColor(1, 10).green(), 240);  // the second gradient, left to right
    EXPECT_GT(image.pixelColor(98, 10).blue(), 240);

    view.findChild<GradientLayer*>()->raise();  // no longer first: left alone
    removeGradient(&view);
    EXPECT_EQ(view.findChildren<GradientLayer*>().size(), 1);
    // Back behind the content it is the slot's gradient again, and the same call that spared it
    // now removes it.
    view.findChild<GradientLayer*>()->lower();
    removeGradient(&view);
    EXPECT_TRUE(view.findChildren<GradientLayer*>().isEmpty());
    EXPECT_EQ(content->parentWidget(), &view);
}

TEST(ImageTint, PaintsTheSilhouetteInTheColourAndKeepsAlpha) {
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(10, 200, 30, 255));
    // Transparent but with a colour stored: tinting must not make it visible.
    image.setPixelColor(1, 0, QColor(10, 200, 30, 0));
    image.setPixelColor(2, 0, QColor(0, 0, 0, 128));
    image.setPixelColor(3, 0, QColor(255, 255, 255, 255));
    const QImage result = tinted(image, Color(0xFF0000, 1)).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(result.size(), image.size());
    EXPECT_EQ(result.pixelColor(0, 0), QColor(255, 0, 0, 255));
    EXPECT_EQ(result.pixelColor(1, 0).alpha(), 0);
    EXPECT_NEAR(result.pixelColor(2, 0).alpha(), 128, 1);
    // Black turns to full red, so the colour is replaced; multiplying it by the tint would have
    // left it black.
    EXPECT_EQ(result.pixelColor(2, 0).red(), 255);
    EXPECT_EQ(result.pixelColor(3, 0), QColor(255, 0, 0, 255));
    EXPECT_TRUE(tinted(QImage(), Color(0xFF0000, 1)).isNull());
}

// A range is a start and an end just past the match, counted in UTF-16 units: "Date: 1" and its
// line break take 8, so the second match is {8, 13}.
TEST(TextHighlight, FindsLiteralTextOverUtf16Ranges) {
    using Ranges = std::vector<std::pair<qsizetype, qsizetype>>;
    struct Case {
        const char* what;
        QString text, searched;
        HighlightOptions options;
        Ranges ranges;
    };
    // An emoji takes two units, so with the space after it "Date:" starts at 3. Where the accent
    // is a separate combining mark the match includes it, so that word covers {5, 10}, five units
    // for four letters.
    const Case cases[] = {
        {"every occurrence", "Date: 1\nDate: 2\nDate: 3", "Date:", {}, {{0, 5}, {8, 13}, {16, 21}}},
        {"first only", "Date: 1\nDate: 2\nDate: 3", "Date:", {.firstMatchOnly = true}, {{0, 5}}},
        {"a dot is a dot", "a.b axb a.b", "a.b", {}, {{0, 3}, {8, 11}}},
        {"brackets are literal", "x[1] x1", "[1]", {}, {{1, 4}}},
        {"after emoji", u"\U0001F600 Date: \U0001F600 Date:"_qs, "Date:", {}, {{3, 8}, {12, 17}}},
        {"no match", "abc", "zz", {}, {}},
        {"empty search", "abc", "", {}, {}},
        {"ignoring case", "Date: date:", "DATE:", {.ignoreCase = true}, {{0, 5}, {6, 11}}},
        {"ignoring diacritics maps back",
         u"caf\u00e9 cafe\u0301 cafe"_qs,
         "cafe",
         {.ignoreDiacritics = true},
         {{0, 4}, {5, 10}, {11, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(literalMatches(c.text, c.searched, c.options), c.ranges);
    }
}

TEST(TextHighlight, ColoursAndReFontsTheMatchesInTheDocument) {
    QTextEdit edit;
    // The emoji fills 0 and 1, so the matches lie at 3 to 7 and 11 to 15, with the x at 9. The
    // positions checked below fall inside and between them.
    edit.setPlainText(u"\U0001F600 Date: x Date:"_qs);
    highlight(edit.document(), "Date:", QColor(Qt::green));
    QFont bold = edit.font();
    bold.setBold(true);
    // Runs over text that is already green; the checks on colour below also prove that changing
    // the font keeps it.
    highlight(edit.document(), "Date:", bold, {.firstMatchOnly = true});
    auto formatAt = [&](int position) {
        QTextCursor cursor(edit.document());
        cursor.setPosition(position + 1);  // the format of the character before the cursor
        return cursor.charFormat();
    };
    EXPECT_EQ(formatAt(3).foreground().color(), QColor(Qt::green));
    EXPECT_EQ(formatAt(14).foreground().color(), QColor(Qt::green));  // the last occurrence too
    EXPECT_NE(formatAt(9).foreground().color(), QColor(Qt::green));
    EXPECT_TRUE(formatAt(3).font().bold());
    EXPECT_FALSE(formatAt(14).font().bold());
}

}  // namespace
}  // namespace sorven
