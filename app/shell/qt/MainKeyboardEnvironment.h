// What the main window's keyboard shortcuts read and do in the running
// application: the timeline manager's state, current scene and undo
// history, the audio router's microphone and the stored mute switch.
//
// Made on the GUI thread; its functions run there.
#pragma once

#include "app/main/view/MainViewKeyboard.h"

namespace sorven::shell {

mainscreen::MainViewKeyboard::Environment mainKeyboardEnvironment();

}  // namespace sorven::shell
