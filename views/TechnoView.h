#pragma once
// CTechnoView (view kind 0, form 103): the Technostring module: the text
// template with its three counter placeholders, the counters' periods, the
// end byte, the text last built, and "Send now".
#include "views/ModuleView.h"

#include <string>

inline constexpr int IDC_TEMPLATE = 1007;
inline constexpr int IDC_TEXT_SENT = 1008;
inline constexpr int IDC_PERIOD1 = 1009;
inline constexpr int IDC_TERMINATOR = 1109;
inline constexpr int IDC_SEND_NOW = 1114;
inline constexpr int IDC_TERMINATOR_SPIN = 1149;

// A template longer than 5001 characters keeps its first 4999 and its last
// one (what the module's text buffer can take with the end byte).
std::string CutTemplate(std::string text);

class CTechnoView : public CModuleView {
    Q_OBJECT
public:
    explicit CTechnoView(QWidget* parent = nullptr);

    void OnBnClickedSendNow();

protected:
    void LoadForm() override;
    bool CommitForm() override;
    void RefreshForm() override;
};
