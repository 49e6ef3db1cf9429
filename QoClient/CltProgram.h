#pragma once
// The program block: application set-up, the single running instance and the message loop.

int RunPelmara(int argc, char** argv);
