/*
 * Starts Winsock 1.1 before creating the form, whose handlers open and use the socket, then runs
 * the message loop; if the start fails, a message box is shown and no form appears.
 */
#include "client/tcpclient.h"

using namespace win;
using namespace vcl;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        Application->Initialize();

        WSADATA wsaData;
        if (WSAStartup(MAKEWORD(1, 1), &wsaData) != 0) {
            ReportFailure("start Windows Sockets 1.1");
            MessageBoxA(nullptr, "Windows Socket Error", "WSAStartup error. Application failed", MB_OK | MB_ICONERROR);
            return 0;
        }
        if (LOBYTE(wsaData.wVersion) != 1 || HIBYTE(wsaData.wVersion) != 1) {
            ReportFailure("start Windows Sockets 1.1");
            MessageBoxA(nullptr, "Windows Socket Error", "Windows Socket version not correct. Application failed",
                        MB_OK | MB_ICONERROR);
            // The startup itself succeeded, so it must be paired here; on the normal path
            // FormClose makes this call.
            WSACleanup();
            return 0;
        }

        Application->CreateForm(Form1);
        Application->Run();
    } catch (Exception& exception) {
        Application->ShowException(&exception);
    }
    return 0;
}
