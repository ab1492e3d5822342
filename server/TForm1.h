// The server's main window: the start button, the log and the user list. The
// workers write the log and the list through the controls, whose models have
// locks of their own.
#pragma once

#include "platform/vcl/Vcl.h"

class TForm1 : public vcl::TForm {
public:
    vcl::TButton* Button1 = nullptr;
    vcl::TRichEdit* RichEdit1 = nullptr;
    vcl::TListBox* ListBox1 = nullptr;

    void Button1Click(vcl::TObject* Sender);
    void FormDestroy(vcl::TObject* Sender);
    void FormCreate(vcl::TObject* Sender);

    explicit TForm1(vcl::TComponent* Owner);
    void Dispatch(void* Message) override;
    void WMAccept(vcl::TMessage& Message);
};

// Made by the application before the start button; gone after the last worker.
extern TForm1* Form1;
