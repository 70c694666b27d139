#include "app/Program.h"
#include "platform/http/TlsBackend.h"

int main(int argc, char* argv[]) {
    return zandrel::RunProgram(argc, argv, &zandrel::http::TlsBackendProblem);
}
