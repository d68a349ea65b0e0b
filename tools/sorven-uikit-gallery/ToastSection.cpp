/*
 * Builds the section of five sample toasts, stacked in one column. Each is created on the shared
 * main loop, filled through show, and only then added to the layout, which makes the body its
 * parent. Three take a ready-made Toast with an icon, the other two take their texts and two icons
 * directly.
 */
#include <QVBoxLayout>

#include "app/model/uikit/L10n.h"
#include "app/model/uikit/Toast.h"
#include "app/uikit/KitIcons.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/ToastView.h"
#include "kit/platform/MainLoop.h"
#include "tools/sorven-uikit-gallery/GallerySection.h"

namespace sorven::gallery {
namespace {

// Shown without a duration: they stay for the picture.
ToastView* toast(const char* name) { return named(make<ToastView>(MainLoop::shared()), name); }

}  // namespace

QWidget* toastSection() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setSpacing(8);
    auto* camera = toast("gallery.toast.camera");
    camera->show(Toast::sorvenCamera("Studio Phone", "Wide"), kitIcon("icon_usb"), std::nullopt);
    auto* scene = toast("gallery.toast.scene");
    scene->show(Toast::sceneChanged("Interview"), QIcon(), std::nullopt);
    auto* recording = toast("gallery.toast.recording");
    recording->show(Toast::recordingStarted(), QIcon(), std::nullopt);
    auto* hint = toast("gallery.toast.hint");
    // The first nullopt leaves out the second text, which the progress toast fills with "42 %";
    // the last one is the missing duration.
    hint->show(QString(L10n::imageBehindHint), std::nullopt, QIcon(), QIcon(), std::nullopt);
    auto* progress = toast("gallery.toast.progress");
    progress->show(QString("Exporting"), QString("42 %"), kitIcon("Icon-Toast-Image"), QIcon(), std::nullopt);
    for (QWidget* t : {static_cast<QWidget*>(camera), static_cast<QWidget*>(scene), static_cast<QWidget*>(recording),
                       static_cast<QWidget*>(hint), static_cast<QWidget*>(progress)})
        column->addWidget(t, 0, Qt::AlignLeft);
    // Takes up the spare height, so the toasts stay together at the top.
    column->addStretch(1);
    return sectionPanel("Toasts", body);
}

}  // namespace sorven::gallery
