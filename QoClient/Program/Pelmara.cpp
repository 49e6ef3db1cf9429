// The program: hands the command line to the client's program block.
#include "CltProgram.h"

int main(int argc, char** argv) { return RunPelmara(argc, argv); }
