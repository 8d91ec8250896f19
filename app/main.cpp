#include "ui/client_init.h"

int main(int argc, char **argv) { return zul::ZulProgramMain(argc, argv); }
