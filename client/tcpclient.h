// The client's main window: the login view (address, name, OK) and the chat
// view (transcript, input box, user list, send) on one form, and the state
// that OK fills in.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "discovery/AddressChoice.h"
#include "discovery/Discovery.h"
#include "notify/DesktopNotifier.h"
#include "notify/SpokenBurst.h"
#include "platform/vcl/Vcl.h"
#include "platform/winsock/WinSock.h"
#include "protocol/ChatMessage.h"
#include "protocol/StreamReader.h"
#include "protocol/UserName.h"
#include "spelling/MentionFinder.h"

class InputSpelling;

// Socket notifications for the main window.
inline constexpr win::UINT WM_SOCKET = win::WM_USER + 1;

// The servers found on the local network changed (login view only).
inline constexpr win::UINT WM_DISCOVERY = win::WM_USER + 2;

// The spelling dictionaries have loaded (chat view only).
inline constexpr win::UINT WM_SPELLING = win::WM_USER + 3;

// The timer that completes a held message after the quiet time.
inline constexpr win::UINT_PTR kQuietTimer = 1;

// The timer that says the count of a long burst once it is over.
inline constexpr win::UINT_PTR kSpeechTimer = 2;

// Every dotted-decimal IPv4 address fits ("255.255.255.255"); a name of 19
// characters still fits the registration and the leave message.
inline constexpr int kAddressLength = 15;
inline constexpr int kNameLength = static_cast<int>(chat::kNameLimit);

extern char ServerAddress[kAddressLength + 1];
extern char UserName[kNameLength + 1];
extern char UserPrefix[kNameLength + 2];  // UserName + ":"
extern win::SOCKET ServerSocket;          // 0 until OK creates it
extern win::SOCKADDR_IN ServerSockAddr;
extern win::HWND ClientWindow;
extern bool ConnectionLost;               // the server closed or the connection broke

class TForm1 : public vcl::TForm {
public:
    vcl::TEdit* Edit1 = nullptr;
    vcl::TEdit* Edit2 = nullptr;
    vcl::TButton* Button1 = nullptr;
    vcl::TLabel* Label1 = nullptr;
    vcl::TLabel* Label2 = nullptr;
    vcl::TLabel* Label3 = nullptr;  // "Найдено серверов: N ...", once the user has to choose
    vcl::TMemo* Memo1 = nullptr;
    vcl::TMemo* Memo2 = nullptr;
    vcl::TListBox* ListBox1 = nullptr;
    vcl::TButton* Button2 = nullptr;

    void Button1Click(vcl::TObject* Sender);
    void Button2Click(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void FormCreate(vcl::TObject* Sender);

    explicit TForm1(vcl::TComponent* Owner);
    ~TForm1() override;

    void Dispatch(void* Message) override;

private:
    void WMRead(vcl::TMessage& Message);
    void WMTimer(vcl::TMessage& Message);
    bool ReceiveWaiting();
    void HandleMessages(const chat::StreamReader::Pieces& pieces);
    void HandleMessage(const chat::Message& message);
    void ArmTimer(win::UINT_PTR id, std::optional<std::chrono::steady_clock::time_point> due);
    void ServerGone();
    void AppActivate(vcl::TObject* Sender);
    void NotifyInBackground(std::string_view payload, bool addressed);
    void ReadAloud(std::string_view line, bool addressed);
    bool AddressedToUser(std::string_view payload) const;
    void NamesChanged();
    void WMSpelling(vcl::TMessage& Message);
    void WMSpeechTimer(vcl::TMessage& Message);
    void WMDiscovery(vcl::TMessage& Message);

    // Servers on the local network, offered in Edit1 until OK is pressed;
    // what an untouched Edit1 shows of them.
    std::unique_ptr<discovery::Browser> finder_;
    std::optional<discovery::AddressChoice> choice_;

    // What arrives is a stream: a message is whole only once the next tag,
    // the quiet time or the end of the connection says so.
    chat::StreamReader reader_;
    // Tells the desktop of what comes while the window is in the background.
    notify::DesktopNotifier notifier_{"Halvern Chat"};
    // What a screen reader is told of the lines as they come.
    notify::SpokenBurst spoken_;
    // The input box's dictionaries, from the chat view on; the lines that
    // name the user, by the same dictionaries once they have loaded.
    std::shared_ptr<InputSpelling> spelling_;
    std::optional<spelling::MentionFinder> mentions_;
};

extern const vcl::FormData Form1Data;
extern TForm1* Form1;
