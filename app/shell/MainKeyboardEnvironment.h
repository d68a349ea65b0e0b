// What the main window's keyboard shortcuts read and do in the running
// application: the timeline manager's state, current scene and undo
// history, the audio router's microphone and the stored mute switch.
//
// Made on the GUI thread; its functions run there, while `engine` lives.
#pragma once

#include "app/main/view/MainViewKeyboard.h"
#include "kit/wiring/Engine.h"

namespace sorven::shell {

mainscreen::MainViewKeyboard::Environment mainKeyboardEnvironment(Engine& engine);

}  // namespace sorven::shell
