#include <cstdio>

int main(int, char **)
{
    std::puts("Zulmara client: the main window is not built yet.");
    return 0;
}
