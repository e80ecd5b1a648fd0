// Registration of the predefined window classes: "Button", "Static" and the
// dialog class "#32770". The window system registers them when it starts.
#pragma once

namespace user {

void registerButtonClass();
void registerStaticClass();
void registerDialogClass();

}  // namespace user
