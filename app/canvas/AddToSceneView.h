// The menu in the middle of the canvas while the scene is empty: four large
// buttons that add a camera, a screen or window, an image or a text. Each
// has an icon tile that takes the brand colour while the pointer is over
// its button. A click only tells the delegate; the view neither hides nor
// changes.
//
// GUI thread only. Made with make<AddToSceneView>() (MakeView.h).
#pragma once

#include <QString>
#include <memory>
#include <string_view>

#include "app/model/canvas/AddToSceneDelegate.h"
#include "app/uikit/CustomView.h"

namespace sorven {

class CustomButton;

class AddToSceneView : public CustomView {
    Q_OBJECT
public:
    explicit AddToSceneView(QWidget* parent = nullptr);

    void buildContent();

    void setDelegate(std::weak_ptr<AddToSceneDelegate> delegate) { delegate_ = std::move(delegate); }

    void buttonCameraClicked();
    void buttonScreenClicked();
    void buttonImageClicked();
    void buttonTextClicked();
    // Light up or dim the tile of `button`; a button that is none of the
    // four changes nothing.
    void mouseEnteredButton(CustomButton* button);
    void mouseExitedButton(CustomButton* button);

    CustomButton* buttonCamera() const { return buttonCamera_; }
    CustomButton* buttonScreen() const { return buttonScreen_; }
    CustomButton* buttonImage() const { return buttonImage_; }
    CustomButton* buttonText() const { return buttonText_; }
    CustomView* iconCamera() const { return iconCamera_; }
    CustomView* iconScreen() const { return iconScreen_; }
    CustomView* iconImage() const { return iconImage_; }
    CustomView* iconText() const { return iconText_; }

    // A tile's colour while its button is not under the pointer.
    static Color restingTileColor();

private:
    CustomButton* choice(const QString& title, std::string_view iconName, CustomView*& tile);
    CustomView* tileOf(CustomButton* button) const;
    void paintTile(CustomButton* button, const Color& color);

    CustomButton* buttonCamera_ = nullptr;
    CustomButton* buttonScreen_ = nullptr;
    CustomButton* buttonImage_ = nullptr;
    CustomButton* buttonText_ = nullptr;
    CustomView* iconCamera_ = nullptr;
    CustomView* iconScreen_ = nullptr;
    CustomView* iconImage_ = nullptr;
    CustomView* iconText_ = nullptr;
    std::weak_ptr<AddToSceneDelegate> delegate_;
};

}  // namespace sorven
