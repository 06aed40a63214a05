#include "application.h"
#include "tform1.h"

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    TForm1 window;
    window.show();
    return app.exec();
}
