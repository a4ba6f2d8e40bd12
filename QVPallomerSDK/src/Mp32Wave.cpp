/*
 * Defines the special members; copying and assigning take nothing from the source.
 */
#include "QVMp32Wave.h"

CQVMp32Wave::CQVMp32Wave() = default;

CQVMp32Wave::CQVMp32Wave(const CQVMp32Wave&) {}

CQVMp32Wave& CQVMp32Wave::operator=(const CQVMp32Wave&) { return *this; }

CQVMp32Wave::~CQVMp32Wave() = default;
