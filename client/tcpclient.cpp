#include "client/tcpclient.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "client/InputSpelling.h"
#include "protocol/Cp1251.h"

using namespace win;
using namespace vcl;

char ServerAddress[kAddressLength + 1];
char UserName[kNameLength + 1];
char UserPrefix[kNameLength + 2];
SOCKET ServerSocket;
SOCKADDR_IN ServerSockAddr;
HWND ClientWindow;
bool ConnectionLost;

TForm1* Form1;

const FormData Form1Data{
    .name = "Form1",
    .className = "TForm1",
    .caption = cp1251::Literal("Клиент"),
    .left = 79,
    .top = 141,
    .width = 544,
    .height = 375,
    .font = {.Name = "MS Sans Serif", .Height = -11, .Charset = DEFAULT_CHARSET, .Color = clWindowText},
    .pixelsPerInch = 96,
    .textHeight = 13,
    .onCreate = Method<&TForm1::FormCreate>,
    .onClose = CloseMethod<&TForm1::FormClose>,
    .controls = {
        {.name = "Edit1", .field = Field<&TForm1::Edit1>, .left = 48, .top = 72, .width = 121, .height = 21,
         .caption = "127.0.0.1", .tabOrder = 0, .maxLength = kAddressLength},
        {.name = "Edit2", .field = Field<&TForm1::Edit2>, .left = 320, .top = 72, .width = 121, .height = 21,
         .caption = "Tovren", .tabOrder = 1, .maxLength = kNameLength},
        {.name = "Button1", .field = Field<&TForm1::Button1>, .left = 208, .top = 216, .width = 75, .height = 25,
         .caption = cp1251::Literal("Ок"), .tabOrder = 2, .onClick = Method<&TForm1::Button1Click>},
        {.name = "Label1", .field = Field<&TForm1::Label1>, .left = 48, .top = 32, .width = 133, .height = 13,
         .caption = cp1251::Literal("Введите IP-адрес сервера"), .focusControl = "Edit1"},
        {.name = "Label2", .field = Field<&TForm1::Label2>, .left = 320, .top = 32, .width = 92, .height = 13,
         .caption = cp1251::Literal("Введите свое имя"), .focusControl = "Edit2"},
        {.name = "Label3", .field = Field<&TForm1::Label3>, .left = 48, .top = 52, .width = 300, .height = 13,
         .visible = false},
        {.name = "Memo1", .field = Field<&TForm1::Memo1>, .left = 0, .top = 0, .width = 401, .height = 225,
         .lines = {""}, .tabOrder = 3, .visible = false, .readOnly = true, .scrollBars = TScrollStyle::ssVertical,
         .maxLines = chat::kKeptLines, .indentEntries = true, .transcript = true,
         .accessibleName = cp1251::Literal("Сообщения")},
        {.name = "Memo2", .field = Field<&TForm1::Memo2>, .left = 0, .top = 240, .width = 401, .height = 89,
         .lines = {""}, .tabOrder = 4, .visible = false, .accessibleName = cp1251::Literal("Ваше сообщение"),
         .ctrlEnterClicks = "Button2"},
        {.name = "ListBox1", .field = Field<&TForm1::ListBox1>, .left = 408, .top = 8, .width = 121, .height = 225,
         .tabOrder = 5, .visible = false, .itemHeight = 13, .accessibleName = cp1251::Literal("Пользователи")},
        {.name = "Button2", .field = Field<&TForm1::Button2>, .left = 424, .top = 272, .width = 75, .height = 25,
         .caption = cp1251::Literal("Послать"), .tabOrder = 6, .visible = false,
         .onClick = Method<&TForm1::Button2Click>},
    },
};

namespace {

const char kSocketError[] = "Windows Socket Error";
constexpr auto kConnectionLost = cp1251::Literal("Соединение с сервером потеряно");

const std::string kNameRefusedCaption = cp1251::Literal("Имя не принято");
const std::string kNameRefusedText = cp1251::Literal(
    "Имя должно быть не длиннее 19 знаков, не содержать \"&\", \":\" и команд \"RGSTR \", \"DATAG \", "
    "\"DISCN \", не начинаться и не кончаться пробелом и не начинаться с \"К нам подключился \" или с "
    "\"Нас покинул \".");

constexpr auto kOf = cp1251::Literal(" из ");
constexpr auto kToYou = cp1251::Literal("вам: ");
constexpr auto kServersFound = cp1251::Literal("Найдено серверов: ");
constexpr auto kChoose = cp1251::Literal(" — выберите (клавиша «Вниз»)");

void ShowSocketError(const char* caption) { MessageBoxA(nullptr, kSocketError, caption, MB_OK | MB_ICONERROR); }

// Copies a box's text into a fixed field, cut to the field.
template <std::size_t N>
void CopyField(char (&field)[N], const AnsiString& text) {
    std::size_t size = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), size);
    field[size] = '\0';
}

void Send(const std::string& message) { send(ServerSocket, message.data(), static_cast<int>(message.size()), 0); }

}  // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner, Form1Data) {
    Application->OnActivate = [this](TObject* Sender) { AppActivate(Sender); };
    // A click on a notification brings the chat back; nothing else raises the window.
    notifier_.SetDefaultAction([] { Application->BringToFront(); });
}

TForm1::~TForm1() { Application->OnActivate = nullptr; }

void TForm1::FormCreate(TObject*) {
    choice_.emplace(Edit1->Text());
    finder_ = std::make_unique<discovery::Browser>(chat::SERVER_PORT, chat::kServerSlots,
                                                   [window = Handle()] { PostMessageA(window, WM_DISCOVERY, 0, 0); });
}

// Every server found is offered under Edit1. Anyone on the network may
// announce one, so the box shows a server only while it is the one server
// seen, and goes back to its start text once there were two; the user's own
// typing or choice is never replaced.
void TForm1::WMDiscovery(TMessage&) {
    if (!finder_) return;
    std::vector<discovery::FoundServer> servers = finder_->Servers();
    std::vector<TEdit::Suggestion> offered;
    for (const discovery::FoundServer& server : servers) {
        // "192.168.1.5   Halvern — host   3 из 10"
        std::string caption = server.address + "   " + cp1251::FromUtf8(server.name) + "   " +
                              std::to_string(server.users) + std::string(kOf) + std::to_string(chat::kServerSlots);
        offered.push_back({server.address, std::move(caption)});
    }
    Edit1->SetSuggestions(std::move(offered));
    choice_->Offer(servers);
    const bool choose = choice_->MustChoose() && choice_->Offered() > 0;
    if (choose) Label3->SetText(std::string(kServersFound) + std::to_string(choice_->Offered()) + std::string(kChoose));
    Label3->SetVisible(choose);
    if (!Edit1->Modified() && Edit1->Text() != choice_->Shown()) Edit1->SetText(choice_->Shown());
}

void TForm1::Dispatch(void* Message) {
    auto& message = *static_cast<TMessage*>(Message);
    switch (message.Msg) {
        case WM_SOCKET:
            WMRead(message);
            break;
        case WM_DISCOVERY:
            WMDiscovery(message);
            break;
        case WM_SPELLING:
            WMSpelling(message);
            break;
        case WM_TIMER:
            if (message.WParam == kQuietTimer)
                WMTimer(message);
            else if (message.WParam == kSpeechTimer)
                WMSpeechTimer(message);
            else
                TForm::Dispatch(Message);
            break;
        default:
            TForm::Dispatch(Message);
    }
}

void TForm1::Button1Click(TObject*) {
    // A name the server would refuse is refused here, while it can still be changed.
    if (!chat::IsAcceptableName(Edit2->Text())) {
        MessageBoxA(nullptr, kNameRefusedText.c_str(), kNameRefusedCaption.c_str(), MB_OK | MB_ICONWARNING);
        Edit2->SetFocus();
        return;
    }

    finder_.reset();  // the login view ends here, and with it the offer
    CopyField(ServerAddress, Edit1->Text());
    CopyField(UserName, Edit2->Text());

    Edit1->SetVisible(false);
    Edit2->SetVisible(false);
    Button1->SetVisible(false);
    Label1->SetVisible(false);
    Label2->SetVisible(false);
    Label3->SetVisible(false);
    Memo1->SetVisible(true);
    Memo2->SetVisible(true);
    ListBox1->SetVisible(true);
    Button2->SetVisible(true);
    Memo2->SetFocus();

    // The login view has gone without waiting; the dictionaries come when they have loaded.
    spelling_ = std::make_shared<InputSpelling>();
    Memo2->SetSpellCheck(spelling_);
    mentions_.emplace(UserName, nullptr);
    spelling_->speller.Load(spelling::DictionaryFolder(),
                            [window = Handle()] { PostMessageA(window, WM_SPELLING, 0, 0); });

    std::strcpy(UserPrefix, UserName);
    std::strcat(UserPrefix, ":");
    // A chat text must reach the other clients in one receive, tag and prefix included.
    Memo2->SetMaxLength(static_cast<int>(chat::kClientReceiveSize - chat::kTagSize - std::strlen(UserPrefix)));

    ServerSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (ServerSocket == INVALID_SOCKET) {
        ReportFailure("create a socket");
        ShowSocketError("socket error. Application failed");
        Close();
        return;
    }

    ServerSockAddr.sin_family = AF_INET;
    ServerSockAddr.sin_addr.s_addr = static_cast<std::uint32_t>(inet_addr(ServerAddress));
    ServerSockAddr.sin_port = htons(chat::SERVER_PORT);

    if (connect(ServerSocket, reinterpret_cast<const sockaddr*>(&ServerSockAddr), sizeof ServerSockAddr) ==
        SOCKET_ERROR) {
        ReportFailure(("connect to " + std::string(ServerAddress) + ":" + std::to_string(chat::SERVER_PORT)).c_str());
        ShowSocketError("connect error. Application failed");
        Close();
        return;
    }

    // A server that vanished without a word is noticed, as a closed one is.
    const BOOL keepAlive = TRUE;
    setsockopt(ServerSocket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&keepAlive), sizeof keepAlive);

    ClientWindow = FindWindowA("TForm1", cp1251::Literal("Клиент").c_str());

    // FD_CLOSE as well, so that a server that goes away is noticed.
    if (WSAAsyncSelect(ServerSocket, ClientWindow, WM_SOCKET, FD_READ | FD_CLOSE) == SOCKET_ERROR) {
        ReportFailure("ask for read notices");
        ShowSocketError("WSAAsyncSelect error. Application failed");
        Close();
        return;
    }

    Send(chat::Registration(UserName));
}

void TForm1::WMRead(TMessage&) { ReceiveWaiting(); }

// The quiet time counts from when this thread last took bytes, so after a
// stall of it the rest of the held message may already wait in the socket:
// that is taken first, and only a socket with nothing waiting completes it.
void TForm1::WMTimer(TMessage&) {
    if (ReceiveWaiting() || ConnectionLost) return;
    HandleMessages(reader_.Expire(chat::StreamReader::Clock::now()));
    ArmTimer(kQuietTimer, reader_.Due());
}

// One receive into the reader; false when nothing waited. The socket is
// non-blocking, so an empty one says so rather than waits.
bool TForm1::ReceiveWaiting() {
    char buffer[chat::kClientReceiveSize];
    int received = recv(ServerSocket, buffer, sizeof buffer, 0);
    if (received > 0) {
        HandleMessages(reader_.Receive(std::string_view(buffer, static_cast<std::size_t>(received)),
                                       chat::StreamReader::Clock::now()));
        ArmTimer(kQuietTimer, reader_.Due());
        return true;
    }
    if (received == 0 || WSAGetLastError() != WSAEWOULDBLOCK) ServerGone();
    return false;
}

// Runs timer `id` until `due`, or stops it when nothing is due; a timer that
// fired early is set again for the rest.
void TForm1::ArmTimer(win::UINT_PTR id, std::optional<std::chrono::steady_clock::time_point> due) {
    if (!due) {
        KillTimer(Handle(), id);
        return;
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
    SetTimer(Handle(), id, static_cast<UINT>(std::max<std::chrono::milliseconds::rep>(wait.count(), 1)), nullptr);
}

void TForm1::HandleMessages(const chat::StreamReader::Pieces& pieces) {
    for (const chat::StreamReader::Piece& piece : pieces) {
        if (piece.kind != chat::StreamReader::Piece::Kind::Message) continue;
        // A text ends at a NUL, as the C string it is on the sender's side.
        std::string_view text = chat::ReceivedText(piece.bytes.data(), static_cast<int>(piece.bytes.size()));
        HandleMessage(chat::Split(text));
    }
}

void TForm1::HandleMessage(const chat::Message& message) {
    switch (message.tag) {
        case chat::Tag::Register:
            for (const std::string& name : chat::ReadUserList(message.payload)) ListBox1->Items()->Add(name);
            NamesChanged();
            break;
        case chat::Tag::Chat: {
            const bool addressed = AddressedToUser(message.payload);
            if (addressed)
                Memo1->AddHighlighted(AnsiString(message.payload));
            else
                Memo1->Lines()->Add(AnsiString(message.payload));
            FlashWindow(Handle(), TRUE);
            NotifyInBackground(message.payload, addressed);
            ReadAloud(message.payload, addressed);
            break;
        }
        case chat::Tag::Leave:
            ListBox1->Items()->Delete(ListBox1->Items()->IndexOf(AnsiString(message.payload)));
            NamesChanged();
            break;
        case chat::Tag::None:
            break;
    }
}

// The user is told once; what is typed from now on stays in the input box.
void TForm1::ServerGone() {
    if (ConnectionLost) return;
    ConnectionLost = true;
    KillTimer(Handle(), kQuietTimer);
    HandleMessages(reader_.Finish());
    Memo1->Lines()->Add(AnsiString(kConnectionLost));
    // Said at once, whatever the burst before it: nothing more will come, so
    // the burst's count would only follow the notice as stale news.
    KillTimer(Handle(), kSpeechTimer);
    spoken_ = {};
    Application->Announce(AnsiString(kConnectionLost));
    Button2->SetEnabled(false);
    if (!Application->Active()) notifier_.ConnectionLost(kConnectionLost);
}

// Only another user's line is news: not the user's own coming back, not a
// notice of the server.
void TForm1::NotifyInBackground(std::string_view payload, bool addressed) {
    std::optional<chat::ChatLine> line = chat::ReadChatLine(payload);
    if (line && line->sender != UserName && !Application->Active())
        notifier_.ChatLine(line->sender, line->text, addressed);
}

// A screen reader hears each line of the transcript as it comes, the focus
// staying where it is; the user's own line, just typed, is not read back.
// A line that names the user is heard as addressed to them.
void TForm1::ReadAloud(std::string_view line, bool addressed) {
    std::optional<chat::ChatLine> chatLine = chat::ReadChatLine(line);
    if (chatLine && chatLine->sender == UserName) return;
    const std::string heard = addressed ? std::string(kToYou) + std::string(line) : std::string(line);
    for (const std::string& said : spoken_.Add(heard, notify::SpokenBurst::Clock::now())) Application->Announce(said);
    ArmTimer(kSpeechTimer, spoken_.Due());
}

void TForm1::WMSpeechTimer(TMessage&) {
    if (std::optional<std::string> count = spoken_.Take(notify::SpokenBurst::Clock::now()))
        Application->Announce(*count);
    ArmTimer(kSpeechTimer, spoken_.Due());
}

// Another user's chat line that names the user, in any case form.
bool TForm1::AddressedToUser(std::string_view payload) const {
    std::optional<chat::ChatLine> line = chat::ReadChatLine(payload);
    return mentions_ && line && line->sender != UserName && mentions_->Mentions(line->text);
}

// The names present count as right in the input box.
void TForm1::NamesChanged() {
    if (!spelling_) return;
    std::vector<std::string> names;
    for (int i = 0; i < ListBox1->Items()->Count(); ++i) names.push_back(ListBox1->Items()->Get(i));
    spelling_->speller.SetNames(names);
    Memo2->RecheckSpelling();
}

void TForm1::WMSpelling(TMessage&) {
    if (!spelling_) return;
    mentions_.emplace(UserName, [speller = &spelling_->speller](std::string_view word) { return speller->Stems(word); });
    Memo2->RecheckSpelling();
}

// The user is back: what the notifications told is seen.
void TForm1::AppActivate(TObject*) { notifier_.WindowActivated(); }

void TForm1::Button2Click(TObject*) {
    if (ConnectionLost) return;
    AnsiString text = Memo2->Lines()->GetText();
    Memo2->Lines()->Clear();
    if (text.empty()) return;
    // A tag typed inside the text must not start a message of its own.
    std::string message = chat::ChatText(UserPrefix + text);
    chat::NeutralizeInnerTags(message);
    Send(message);
}

void TForm1::FormClose(TObject*, TCloseAction&) {
    if (ServerSocket != 0 && ServerSocket != INVALID_SOCKET) {
        Send(chat::Leave(UserName));
        closesocket(ServerSocket);
    }
    WSACleanup();
}
