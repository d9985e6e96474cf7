// The statements that fill the keytable's header and configuration blocks:
// TYPE, LANG/KBID, INTER/KBCI, SOUND, SND, MOD, RATE, BASE, MSR, PORT, CONV,
// PARA, MEMORY and VERSION. Each reads its parameters at the session's cursor,
// reports what it cannot use and keeps what it had set before stopping.
#ifndef QDV_QDVC32_HEADER_STATEMENTS_H_
#define QDV_QDVC32_HEADER_STATEMENTS_H_

#include "qdvc32/compile_session.h"

namespace qdvc32 {

void TypeStatement(CompileSession& session);
void LanguageStatement(CompileSession& session);
void InterfaceStatement(CompileSession& session);
void SoundStatement(CompileSession& session);
void ToneStatement(CompileSession& session);
void ModStatement(CompileSession& session);
void RateStatement(CompileSession& session);
void BaseStatement(CompileSession& session);
void MsrStatement(CompileSession& session);
void PortStatement(CompileSession& session);
void ConvStatement(CompileSession& session);
void ParaStatement(CompileSession& session);
void MemoryStatement(CompileSession& session);
void VersionStatement(CompileSession& session);

}  // namespace qdvc32

#endif  // QDV_QDVC32_HEADER_STATEMENTS_H_
