#include "server/ProcessRequest.h"

#include "protocol/ChatMessage.h"
#include "server/Locked.h"
#include "server/SharedState.h"
#include "server/TForm1.h"

using namespace win;
using namespace vcl;

using Kind = ChatRoom::Step::Kind;

// Carries out the room's decisions: list and log through the window, sends
// through the table.
static RequestResult Apply(SOCKET client, const ChatRoom::Steps& steps) REQUIRES(RequestLock) {
    RequestResult result = RequestResult::Handled;
    for (const ChatRoom::Step& step : steps) {
        switch (step.kind) {
        case Kind::Log: Form1->RichEdit1->Lines()->Add(step.text); break;
        case Kind::AddUser:
            Form1->ListBox1->Items()->Add(step.text);
            AnnounceUsers();
            break;
        case Kind::DeleteUser:
            Form1->ListBox1->Items()->Delete(step.index);
            AnnounceUsers();
            break;
        case Kind::SendAll: {
            Locked table(TableLock);
            ClientSockets.SendToAll(step.text);
            break;
        }
        case Kind::SendSender: {
            Locked table(TableLock);
            ClientSockets.SendTo(client, step.text);
            break;
        }
        case Kind::SendListed: {
            Locked table(TableLock);
            ClientSockets.SendToEach(step.text, step.to);
            break;
        }
        case Kind::CloseSender:
        case Kind::RefuseSender: {
            const bool refused = step.kind == Kind::RefuseSender;
            bool closable;
            {
                Locked table(TableLock);
                closable = ClientSockets.Remove(client, refused ? ClientTable::Ending::Refusal
                                                                : ClientTable::Ending::Departure);
            }
            if (refused)
                result = RequestResult::Refused;  // its worker sends what waits, then hands it over
            else if (!closable)
                result = RequestResult::Leaving;
            else {
                closesocket(client);
                result = RequestResult::Ended;
            }
            break;
        }
        }
    }
    return result;
}

// One request at a time.
static char buffer[chat::kServerReceiveSize] GUARDED_BY(RequestLock);

RequestResult ProcessRequest(SOCKET client) {
    bool dropped;
    {
        // What waits for this client goes first (the wake-up may be its
        // socket's room). Under RequestLock, so a woken worker never waits
        // for TableLock while another request sends.
        Locked table(TableLock);
        ClientSockets.Flush(client);
        dropped = ClientSockets.Dropped(client);
    }
    if (dropped) return Apply(client, Users.Depart(client));

    int received = recv(client, buffer, sizeof buffer, 0);
    if (received == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return RequestResult::NothingWaiting;
    // Closed or broken without a word: a departure all the same.
    if (received <= 0) return Apply(client, Users.Depart(client));
    return Apply(client, Users.Receive(client, chat::ReceivedText(buffer, received)));
}

RequestResult CloseSilent(SOCKET client) { return Apply(client, Users.Silent(client)); }
