/*
 * Starts the socket library, then builds the main form and runs its message loop; a failed socket
 * start ends the process before the form exists.
 */
#include "platform/vcl/Vcl.h"
#include "platform/winsock/WinSock.h"
#include "server/DescriptorLimit.h"
#include "server/chat_server.h"

using namespace win;
using namespace vcl;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RaiseDescriptorLimit();
    try {
        Application->Initialize();
        WSADATA wsaData;
        if (WSAStartup(0x0101, &wsaData) != 0) {
            ReportFailure("start Windows Sockets 1.1");
            MessageBoxA(nullptr, "Windows Socket Error", "WSAStartup error. Application failed", MB_ICONERROR);
            return 0;
        }
        if (LOBYTE(wsaData.wVersion) != 1 || HIBYTE(wsaData.wVersion) != 1) {
            ReportFailure("start Windows Sockets 1.1");
            MessageBoxA(nullptr, "Windows Socket Error", "Windows Socket version not correct. Application failed",
                        MB_ICONERROR);
            // Balances the WSAStartup that succeeded; the failed one above has nothing to undo.
            WSACleanup();
            return 0;
        }
        // Loaded before the form, whose rich edit control needs the window class it registers.
        LoadLibraryA("riched32.dll");
        Application->CreateForm(Form1);
        Application->Run();
    } catch (Exception& exception) {
        Application->ShowException(&exception);
    }
    return 0;
}
