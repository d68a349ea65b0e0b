// The layer editors' rules without widgets: the y-down/y-up geometry, the
// picture sizes, the layer list's paste, order, mask and delete, and the
// text layer's colour, font and style rules.
#include <gtest/gtest.h>

#include <cctype>

#include "app/composition/editors/model/EditorGeometry.h"
#include "app/composition/editors/model/ImageLayerRules.h"
#include "app/composition/editors/model/LayerEditorModel.h"
#include "app/composition/editors/model/TextLayerRules.h"

namespace sorven::editors {
namespace {

using T = ExpandableButtonType;

// The stored corners run bottom-left, bottom-right, top-left, top-right, on axes from -1 to 1 with
// y up. A frame's x becomes 2x / width - 1, and its y becomes 1 - 2y / height. Each case is
// checked in both directions, because a mistake shared by the two conversions would cancel out in
// a round trip alone.
TEST(EditorGeometry, FramesSurviveTheRoundTripThroughTheStoredPosition) {
    const Size<double> preview{960, 540};
    struct Case {
        Rect frameYDown;
        Quad expected;
    };
    // Nothing is clamped to the canvas. In the last case the left edge at -960 gives 2 * -960 /
    // 960 - 1 = -3, and the top edge at -540 gives 1 + 2 = 3, so a layer dragged out of sight can
    // still be brought back to its exact place.
    const Case cases[] = {
        // The whole preview.
        {Rect::make(0, 0, 960, 540), Quad({-1, -1}, {1, -1}, {-1, 1}, {1, 1})},
        // The top-left quarter: high y in the stored, y-up form.
        {Rect::make(0, 0, 480, 270), Quad({-1, 0}, {0, 0}, {-1, 1}, {0, 1})},
        // The bottom-right quarter.
        {Rect::make(480, 270, 480, 270), Quad({0, -1}, {1, -1}, {0, 0}, {1, 0})},
        // Dragged wholly off the canvas, above and to the left.
        {Rect::make(-960, -540, 480, 270), Quad({-3, 2}, {-2, 2}, {-3, 3}, {-2, 3})},
    };
    for (const auto& c : cases) {
        const Quad quad = quadForFrame(c.frameYDown, preview);
        EXPECT_EQ(quad, c.expected) << c.frameYDown.origin.x << "," << c.frameYDown.origin.y;
        EXPECT_EQ(frameForQuad(quad, preview), c.frameYDown);
    }
    // yUp = H - y - h, and the flip is its own inverse.
    EXPECT_EQ(flippedY(Rect::make(10, 20, 30, 40), 540), Rect::make(10, 480, 30, 40));
    // The second flip takes y = 480 back to 540 - 480 - 40 = 20, so one function serves both
    // directions.
    EXPECT_EQ(flippedY(flippedY(Rect::make(10, 20, 30, 40), 540), 540), Rect::make(10, 20, 30, 40));
}

// Each axis is capped by itself, to 1920 and 1080, so the proportions may change: 4000x3000
// becomes 1920x1080. The canvas scale is the preview's width over 1920, which is 0.5 for a preview
// of 960 and 1 for one of 1920.
TEST(ImageLayerRules, PicturesAreCappedPerAxisAndShownAtTheCanvasScale) {
    struct Case {
        std::int64_t width, height;
        Size<std::int64_t> natural;
        double previewWidth;
        Size<double> shown;
    };
    // The second row shows the two steps apart: 20000x100 loses width only and becomes 1920x100,
    // and half of that is 960x50. In the last row 101x51 halves to 50.5x25.5 and loses the
    // fractions.
    const Case cases[] = {
        {4000, 3000, {1920, 1080}, 960, {960, 540}},
        {20000, 100, {1920, 100}, 960, {960, 50}},
        {640, 480, {640, 480}, 1920, {640, 480}},
        // 0.5 points are truncated after the multiplication.
        {101, 51, {101, 51}, 960, {50, 25}},
    };
    for (const auto& c : cases) {
        const auto natural = cappedNaturalSize(c.width, c.height);
        EXPECT_EQ(natural, c.natural);
        EXPECT_EQ(shownSize(natural.doubleSize(), canvasScale(c.previewWidth)), c.shown);
    }
}

// The slider counts in percent and is rounded to a whole one, halves upwards: 150.5 becomes 151
// and gives 1.51, and 0.5 becomes 1 and gives 0.01, so that small value does not shrink the layer
// to nothing.
TEST(ImageLayerRules, ScaleRoundsTheSliderAndIsAbsoluteAboutTheCentre) {
    const std::pair<double, double> factors[] = {{150.5, 1.51}, {100, 1.0}, {1, 0.01}, {0.5, 0.01}, {299.4, 2.99}};
    for (const auto& [value, factor] : factors) EXPECT_DOUBLE_EQ(ImageLayerRules::scaleFactor(value), factor) << value;

    const Size<double> preview{960, 540};
    const Size<double> shown{480, 270};
    // A new overlay is centred: (960 - 480) / 2 = 240 and (540 - 270) / 2 = 135.
    auto layer = ImageLayerRules::newOverlay("logo.png", shown, preview);
    EXPECT_EQ(frameForQuad(layer->content().position, preview), Rect::make(240, 135, 480, 270));
    EXPECT_EQ(layer->content().opacity, 1.0);
    EXPECT_EQ(layer->content().isMasked, false);

    // 250 percent of 480x270 is 1200x675. Kept about the centre at 480, 270, the frame starts at
    // 480 - 600 = -120 and 270 - 337.5 = -67.5.
    ImageLayerRules::scale(*layer, 250, shown, preview);
    EXPECT_EQ(frameForQuad(layer->content().position, preview), Rect::make(-120, -67.5, 1200, 675));
    // The factor applies to the shown size passed in, not to the layer's present frame. Were it
    // relative, 100 would leave the layer 1200 wide here instead of bringing back 480.
    ImageLayerRules::scale(*layer, 100, shown, preview);
    EXPECT_EQ(frameForQuad(layer->content().position, preview), Rect::make(240, 135, 480, 270));
    EXPECT_EQ(layer->content().controlRatioValue, 100);

    // Without a picture only the slider's value is kept.
    const auto before = layer->content().position;
    ImageLayerRules::scale(*layer, 150.5, std::nullopt, preview);
    EXPECT_EQ(layer->content().position, before);
    // The slider's own 150.5 is stored, not the 151 that the factor is made from, so the control
    // can show the value it was left at.
    EXPECT_EQ(layer->content().controlRatioValue, 150.5);
}

// In y-down frames the bottom edge is maxY. The old 200x100 layer is centred at x 380 with its
// bottom at 320, so the 100x300 replacement keeps x 380 and reaches from y 20 down to 320: it
// grows upwards.
TEST(ImageLayerRules, AReplacedPictureKeepsTheBottomLeftCornerAndTheControlsUnderANewId) {
    const Size<double> preview{960, 540};
    auto old = ImageLayerRules::newOverlay("old.png", Size<double>{200, 100}, preview);
    ImageLayerRules::setOpacity(*old, 40);
    const Rect before = frameForQuad(old->content().position, preview);
    auto replaced = ImageLayerRules::replaced(*old, "new.png", Size<double>{100, 300}, preview);
    const Rect after = frameForQuad(replaced->content().position, preview);
    EXPECT_NE(replaced->id(), old->id());
    EXPECT_EQ(replaced->content().imageName, "new.png");
    EXPECT_EQ(replaced->content().opacity, 0.4);
    EXPECT_EQ(after.minX(), before.minX());
    EXPECT_EQ(after.maxY(), before.maxY());
    EXPECT_EQ(after.size, (Size<double>{100, 300}));
}

// Both sides must exceed 16384 for a refusal. 20000x100 passes because one side is small, and
// 16384x16384 passes because the limit itself is still allowed.
TEST(ImageLayerRules, OnlyPicturesLargerOnBothSidesAreTooLarge) {
    EXPECT_FALSE(ImageLayerRules::isTooLarge(20000, 100));
    EXPECT_FALSE(ImageLayerRules::isTooLarge(16384, 16384));
    EXPECT_TRUE(ImageLayerRules::isTooLarge(20000, 20000));
}

// A clipboard that keeps one typed item, as the desktop's does.
class MemoryClipboard final : public LayerClipboard {
public:
    void setData(const std::string& type, const std::string& data) override { item = {type, data}; }
    // An item of another type counts as no item at all, which keeps a text layer's entry from
    // being read as an image layer's.
    std::optional<std::string> data(const std::string& type) const override {
        if (!item || item->first != type) return std::nullopt;
        return item->second;
    }
    // Open to the tests, so that they can read what a copy wrote and plant contents that no copy
    // would write.
    std::optional<std::pair<std::string, std::string>> item;
};

// Collects what the model reports through its callbacks. The callbacks hold a reference to it, so
// it must be declared before the model and outlive it.
struct Recorder {
    std::vector<std::pair<std::string, std::optional<AnalyticsProperties>>> events;
    // One entry for each commit, holding the whole list as it was handed over; an empty entry is
    // therefore a commit of no layers, not a missing commit.
    std::vector<std::vector<std::shared_ptr<OverlayImage>>> commits;
    int hints = 0;
};

// The clipboard may be null for tests that neither copy nor paste.
LayerEditorModel<OverlayImage> imageModel(Recorder& r, std::shared_ptr<MemoryClipboard> clipboard) {
    return LayerEditorModel<OverlayImage>({
        .track =
            [&r](const std::string& e, const std::optional<AnalyticsProperties>& p) {
                r.events.push_back({e, p});
            },
        .sceneTitle = [] { return std::string("Scene 1"); },
        .clipboard = std::move(clipboard),
        .commit = [&r](const std::vector<std::shared_ptr<OverlayImage>>& list) { r.commits.push_back(list); },
        .showBehindHint = [&r] { ++r.hints; },
    });
}

// Each call makes a new id. The mask is explicitly false, meaning set in front of the person,
// which the model treats differently from a mask that was never set.
std::shared_ptr<OverlayImage> layerAt(double x) {
    return std::make_shared<OverlayImage>(
        makeUuidBytes(),
        OverlayImage::Content{
            .imageName = "a.png", .position = quadForFrame(Rect::make(x, 10, 100, 50), {960, 540}), .isMasked = false});
}

TEST(LayerEditorModel, TwoPastesMakeTwoCopiesOnTopWithUpperCaseIdsOfTheirOwn) {
    Recorder r;
    auto clipboard = std::make_shared<MemoryClipboard>();
    auto model = imageModel(r, clipboard);
    auto a = layerAt(0), b = layerAt(200);
    model.setOverlays({a, b});
    model.select(0);
    model.copyCurrent();
    ASSERT_TRUE(clipboard->item);
    EXPECT_EQ(clipboard->item->first, "co.sorven.OverlayImageView");
    // Only the id goes on the clipboard, not the layer's content, so a paste has to find the layer
    // again in the model's own list.
    EXPECT_EQ(clipboard->item->second, uuidToString(a->id()));

    auto first = model.paste();
    // Pasting does not use up the clipboard, so the same item gives a second copy. Each copy goes
    // to the end of the list, which is the top, and becomes the selected layer.
    auto second = model.paste();
    ASSERT_TRUE(first && second);
    ASSERT_EQ(model.count(), 4u);
    EXPECT_EQ(model.overlays()[2], first);
    EXPECT_EQ(model.overlays()[3], second);
    EXPECT_EQ(model.currentIndex(), 3);
    for (const auto& copy : {first, second}) {
        const std::string id = uuidToString(copy->id());
        // 32 hexadecimal digits and 4 hyphens.
        EXPECT_EQ(id.size(), 36u);
        EXPECT_TRUE(std::none_of(id.begin(), id.end(), [](char c) { return std::islower(c); })) << id;
        EXPECT_NE(copy->id(), a->id());
        // Exactly over the layer it was copied from.
        EXPECT_EQ(copy->content(), a->content());
    }
    EXPECT_NE(first->id(), second->id());
    EXPECT_TRUE(r.events.empty());
}

TEST(LayerEditorModel, PasteIgnoresWhatIsNotALayerOfThisEditor) {
    Recorder r;
    auto clipboard = std::make_shared<MemoryClipboard>();
    auto model = imageModel(r, clipboard);
    model.setOverlays({layerAt(0)});
    // Each entry fails for a different reason: nothing there, a matching id under the text
    // editor's type, text that is no id, bytes that are not valid UTF-8, and a well-formed id that
    // this list does not hold.
    const std::optional<std::pair<std::string, std::string>> clipboards[] = {
        std::nullopt,
        std::pair{"co.sorven.OverlayTextView", uuidToString(model.overlays()[0]->id())},
        std::pair{"co.sorven.OverlayImageView", std::string("not an id")},
        std::pair{"co.sorven.OverlayImageView", std::string("\xC3\x28\xFF")},
        // A layer of another scene.
        std::pair{"co.sorven.OverlayImageView", makeUuidString()},
    };
    for (const auto& content : clipboards) {
        clipboard->item = content;
        EXPECT_EQ(model.paste(), nullptr);
        EXPECT_EQ(model.count(), 1u);
    }
    EXPECT_TRUE(r.events.empty());
}

TEST(LayerEditorModel, OrderMovesTheSelectedLayerToEitherEndAndReports) {
    Recorder r;
    auto model = imageModel(r, nullptr);
    auto a = layerAt(0), b = layerAt(100), c = layerAt(200);
    model.setOverlays({a, b, c});

    // No direction means no move and no event, so this call is missing from the count of four
    // below.
    EXPECT_FALSE(model.order(T::orderNone));
    EXPECT_TRUE(r.events.empty());

    model.select(1);
    auto move = model.order(T::orderFront);
    ASSERT_TRUE(move);
    // The layer is taken out and put at the end, the others keep their relative order, and the
    // selection follows the moved layer from index 1 to 2.
    EXPECT_EQ(model.overlays(), (std::vector{a, c, b}));
    EXPECT_EQ(model.currentIndex(), 2);
    // Already at the front: stays there, still reported.
    model.order(T::orderFront);
    EXPECT_EQ(model.overlays(), (std::vector{a, c, b}));
    model.order(T::orderBack);
    EXPECT_EQ(model.overlays(), (std::vector{b, a, c}));
    EXPECT_EQ(model.currentIndex(), 0);
    model.order(T::orderBack);
    EXPECT_EQ(model.overlays(), (std::vector{b, a, c}));
    ASSERT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events[0].first, "image_overlay_order");
    EXPECT_EQ(std::get<std::string>(r.events[0].second->at("order")), "front");
    EXPECT_EQ(std::get<std::string>(r.events[3].second->at("order")), "back");
}

TEST(LayerEditorModel, BehindThePersonHintsOnlyForALayerSetInFront) {
    Recorder r;
    auto model = imageModel(r, nullptr);
    auto neverSet = layerAt(0);
    // The mask has three states: unset, in front and behind. layerAt sets it to false, so it has
    // to be cleared here to get the unset one.
    neverSet->update([](OverlayImage::Content& c) { c.isMasked.reset(); });
    model.setOverlays({neverSet});
    model.setMask(T::maskBackground);
    EXPECT_EQ(r.hints, 0);
    EXPECT_EQ(neverSet->content().isMasked, true);
    model.setMask(T::maskForeground);
    EXPECT_EQ(neverSet->content().isMasked, false);
    EXPECT_EQ(neverSet->content().controlMaskValue, "maskForeground");
    model.setMask(T::maskBackground);
    // The hint comes only on the change from an explicit false to true. The first call began from
    // unset and gave none, though all three calls are reported as events.
    EXPECT_EQ(r.hints, 1);
    EXPECT_EQ(neverSet->content().isMasked, true);
    ASSERT_EQ(r.events.size(), 3u);
    EXPECT_EQ(std::get<std::string>(r.events[1].second->at("mask")), "foreground");
    EXPECT_EQ(std::get<std::string>(r.events[2].second->at("mask")), "background");
}

TEST(LayerEditorModel, DeletingTheLastLayerCommitsAnEmptyListAndCancellingOnlyReselects) {
    Recorder r;
    auto model = imageModel(r, nullptr);
    auto a = layerAt(0), b = layerAt(100);
    model.setOverlays({a, b});
    model.select(0);
    // False stands for a cancelled confirmation. Nothing is removed or reported, but the selection
    // moves from a to the last layer, b, so the confirmed delete that follows removes b.
    EXPECT_FALSE(model.deleteCurrent(false));
    EXPECT_EQ(model.count(), 2u);
    EXPECT_EQ(model.currentIndex(), 1);
    EXPECT_TRUE(r.events.empty());

    EXPECT_EQ(model.deleteCurrent(true), 1);
    EXPECT_EQ(model.overlays(), (std::vector{a}));
    // A delete that leaves layers behind does not commit; only the one that empties the list does
    // so by itself.
    EXPECT_TRUE(r.commits.empty());
    EXPECT_EQ(model.deleteCurrent(true), 0);
    ASSERT_EQ(r.commits.size(), 1u);
    EXPECT_TRUE(r.commits[0].empty());
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[0].first, "image_overlay_delete");
    EXPECT_EQ(std::get<std::string>(r.events[0].second->at("scene")), "Scene 1");
}

TEST(LayerEditorModel, CentringATextNeverPlacedDoesNothing) {
    std::vector<std::string> events;
    LayerEditorModel<OverlayText> model({.track = [&](const std::string& e, const auto&) { events.push_back(e); }});
    auto text = TextLayerRules::makeNew(nullptr);
    model.setOverlays({text});
    // A text's position is optional and stays unset until the layer is placed. Centring then
    // returns false, changes nothing and reports nothing, which is why a single event is expected
    // at the end.
    EXPECT_FALSE(model.centreCurrent({100, 50}, {960, 540}));
    EXPECT_FALSE(text->content().position);
    text->update([](OverlayText::Content& c) { c.position = quadForFrame(Rect::make(0, 0, 100, 50), {960, 540}); });
    EXPECT_TRUE(model.centreCurrent({100, 50}, {960, 540}));
    // (960 - 100) / 2 = 430 and (540 - 50) / 2 = 245.
    EXPECT_EQ(frameForQuad(*text->content().position, {960, 540}), Rect::make(430, 245, 100, 50));
    EXPECT_EQ(events, std::vector<std::string>{"text_overlay_center"});
}

// A line wider than the picture is cut at both sides: the marks lie along
// those edges, as long as the layer is tall; a layer inside has none.
TEST(TextLayerRules, CutMarksLieAlongTheEdgesALayerCrosses) {
    const Size<double> picture{960, 540};
    struct Case {
        const char* what;
        Rect layer;
        std::vector<Rect> marks;
    };
    // Marks are 3 thick, lie inside the picture and cover only the visible part of the layer. The
    // right one starts at 960 - 3 = 957. The layer at -10, -20 shows 90x40 of its 100x60, so its
    // marks are 40 tall and 90 wide.
    const Case cases[] = {
        {"inside", Rect::make(100, 100, 300, 80), {}},
        {"wider than the picture",
         Rect::make(-200, 230, 1360, 80),
         {Rect::make(0, 230, 3, 80), Rect::make(957, 230, 3, 80)}},
        {"past the bottom", Rect::make(300, 500, 200, 80), {Rect::make(300, 537, 200, 3)}},
        {"past the top and the left",
         Rect::make(-10, -20, 100, 60),
         {Rect::make(0, 0, 3, 40), Rect::make(0, 0, 90, 3)}},
        {"wholly outside", Rect::make(1000, 100, 50, 50), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The lists are compared in order: left, right, then the horizontal edges.
        EXPECT_EQ(TextLayerRules::cutMarks(c.layer, picture), c.marks);
    }
}

TEST(TextLayerRules, ColourIsATruncatedGrey) {
    // The value is a percentage of 255, truncated and repeated in all three channels: 50 gives
    // 127.5, so 127 or 0x7F, and 1 gives 2.55, so 2.
    const std::pair<double, std::int64_t> cases[] = {{0, 0x000000}, {50, 0x7F7F7F}, {100, 0xFFFFFF}, {1, 0x020202}};
    for (const auto& [value, hex] : cases) {
        auto layer = TextLayerRules::makeNew(nullptr);
        const auto properties = TextLayerRules::setColor(*layer, value);
        EXPECT_EQ(layer->content().textColor, hex) << value;
        EXPECT_EQ(std::get<std::int64_t>(properties.at("hex")), hex);
        // The slider's value is kept beside the colour, since truncation means it could not be
        // worked out exactly from the grey.
        EXPECT_EQ(layer->content().controlColorValue, value);
    }
}

TEST(TextLayerRules, ANewLayerHasTheDefaultsOrTheTopLayersLook) {
    auto first = TextLayerRules::makeNew(nullptr);
    const auto c = first->content();
    EXPECT_EQ(c.text, "Type here...");
    EXPECT_EQ(c.fontName, "SFPro-Bold_123");
    EXPECT_EQ(c.fontSize, 200);
    EXPECT_EQ(c.textColor, 0xFFFFFF);
    EXPECT_EQ(c.isBold, true);
    EXPECT_EQ(c.controlFontValue, "textFontSFPro");
    EXPECT_EQ(c.controlStyleValue, "textBold");
    EXPECT_EQ(c.controlColorValue, 100);
    EXPECT_FALSE(c.position);

    TextLayerRules::setFont(*first, T::textFontRockwell);
    TextLayerRules::setStyle(*first, T::textItalic);
    TextLayerRules::setSize(*first, 120);
    TextLayerRules::setColor(*first, 0);
    first->update([](OverlayText::Content& c) { c.text = "Title"; });
    // The look comes from the layer passed in, but the text does not: the new layer starts with
    // the prompt again, not with "Title".
    auto second = TextLayerRules::makeNew(first);
    const auto s = second->content();
    EXPECT_EQ(s.text, "Type here...");
    EXPECT_EQ(s.fontName, "Rockwell-Italic");
    EXPECT_EQ(s.fontSize, 120);
    EXPECT_EQ(s.textColor, 0);
    EXPECT_EQ(s.isItalic, true);
    EXPECT_FALSE(s.position);
    EXPECT_NE(second->id(), first->id());
}

// Bold, italic and regular exclude one another and choose the face of the family. Underline is
// separate: it joins the present weight, while choosing a weight afterwards removes it.
TEST(TextLayerRules, StylesFollowTheFamilyAndUnderlineKeepsTheWeight) {
    auto layer = TextLayerRules::makeNew(nullptr);
    // Underline, then Bold: the underline goes.
    TextLayerRules::setStyle(*layer, T::textUnderline);
    EXPECT_EQ(layer->content().isUnderlined, true);
    TextLayerRules::setStyle(*layer, T::textBold);
    EXPECT_EQ(layer->content().isUnderlined, false);
    EXPECT_EQ(layer->content().isBold, true);
    // Bold, then Underline: both.
    const auto properties = TextLayerRules::setStyle(*layer, T::textUnderline);
    ASSERT_TRUE(properties);
    EXPECT_EQ(std::get<bool>(properties->at("bold")), true);
    EXPECT_EQ(std::get<bool>(properties->at("underline")), true);

    EXPECT_EQ(std::get<std::string>(TextLayerRules::setFont(*layer, T::textFontGeorgia).at("font")), "Georgia");
    // Changing the family keeps the weight, so the layer that is still bold gets the bold face of
    // Georgia. Regular, further down, is the family name with no suffix.
    EXPECT_EQ(layer->content().fontName, "Georgia-Bold");
    TextLayerRules::setStyle(*layer, T::textItalic);
    EXPECT_EQ(layer->content().fontName, "Georgia-Italic");
    EXPECT_EQ(layer->content().isBold, false);
    TextLayerRules::setStyle(*layer, T::textRegular);
    EXPECT_EQ(layer->content().fontName, "Georgia");
}

TEST(TextLayerRules, WithoutAStoredFontSizeAndStyleChangeOnlyTheirValues) {
    // Built directly rather than through makeNew, so the layer has a face name but none of the
    // control values that makeNew fills in.
    auto layer = std::make_shared<OverlayText>();
    layer->update([](OverlayText::Content& c) { c.fontName = "Custom-Face"; });
    // An empty result does not mean that nothing changed: the size is stored all the same, and the
    // face name stays as it was.
    EXPECT_FALSE(TextLayerRules::setSize(*layer, 300));
    EXPECT_EQ(layer->content().fontSize, 300);
    EXPECT_EQ(layer->content().fontName, "Custom-Face");
    EXPECT_FALSE(TextLayerRules::setStyle(*layer, T::textBold));
    EXPECT_EQ(layer->content().controlStyleValue, "textBold");
    // Only the control's value records the choice; the layer is not made bold.
    EXPECT_FALSE(layer->content().isBold);
}

}  // namespace
}  // namespace sorven::editors
