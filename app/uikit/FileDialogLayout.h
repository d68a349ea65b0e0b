// How the application's file dialogs (the toolkit's own, the same on every
// desktop) are laid out: large enough for the list's columns, within the
// screen, and the columns of the detailed list sized to what they show, the
// name taking the rest, so that no size, type or date is cut short.
//
// GUI thread only; before the dialog is shown.
#pragma once

class QFileDialog;

namespace sorven {

void layOutFileDialog(QFileDialog& dialog);

}  // namespace sorven
