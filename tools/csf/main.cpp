#include "csf.h"

int main(int argc, char** argv) { return CsfMain(argc, argv); }
