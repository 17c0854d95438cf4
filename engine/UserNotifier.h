#pragma once
// The few messages the engine must put in front of the user go through this
// interface; the application installs one that shows a message box, tests
// install a recording fake.
#include <string>

class IUserNotifier {
public:
    virtual ~IUserNotifier() = default;
    // An error message with an error icon.
    virtual void ShowError(const std::string& text) = 0;
};

// Installs the notifier (nullptr: none; the message then goes to stderr).
// The caller keeps ownership.
void SetUserNotifier(IUserNotifier* pNotifier);
IUserNotifier* GetUserNotifier();

// Shows an error message through the installed notifier.
void NotifyUserError(const std::string& text);
