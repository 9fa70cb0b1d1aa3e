// A plain right-click on an X/Y/Z selector: the selector is clicked while the right button is
// down, so the selection charts the whole group as a click with the right button held does.
#pragma once

class QAbstractButton;

namespace tarvik {

/// From now on a press of the right mouse button on `selector` clicks it (the window's key state
/// has seen the button go down by then). A left click while that right button is still held is
/// taken without a second click, so that the held-button way ends as it always did.
void ClickOnRightPress(QAbstractButton* selector);

}  // namespace tarvik
