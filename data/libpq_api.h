#pragma once
// The PostgreSQL client library, loaded when a PostgreSQL database first needs it. libpq brings
// Kerberos, LDAP and TLS with it (about 20 libraries, 8,000 relocations, 6 MB): a run or a
// designer session that never opens a PostgreSQL database should not pay for them at start-up.

#include <libpq-fe.h>

// The libpq functions the PostgreSQL driver calls.
#define BRELIX_LIBPQ_FUNCTIONS(X)                                                                       \
  X(PQclear) X(PQconndefaults) X(PQconnectdbParams) X(PQconninfoFree) X(PQconninfoParse)                \
  X(PQconsumeInput) X(PQerrorMessage) X(PQfinish) X(PQflush) X(PQfname) X(PQfreemem) X(PQftype)        \
  X(PQgetResult) X(PQgetisnull) X(PQgetlength) X(PQgetvalue) X(PQhost) X(PQisBusy) X(PQnfields)        \
  X(PQntuples) X(PQport) X(PQresultErrorField) X(PQresultErrorMessage) X(PQresultStatus)               \
  X(PQsendPrepare) X(PQsendQuery) X(PQsendQueryPrepared) X(PQsetNoticeProcessor) X(PQsetnonblocking)   \
  X(PQsocket) X(PQstatus) X(PQtransactionStatus)

namespace brelix::data {

//! libpq's entry points, each member named and typed as the function it points at.
struct LibPq {
#define BRELIX_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
  BRELIX_LIBPQ_FUNCTIONS(BRELIX_LIBPQ_MEMBER)
#undef BRELIX_LIBPQ_MEMBER
};

//! The loaded library. The first call loads it; when it cannot be loaded (or lacks a function)
//! every call throws platform::Exception saying so and naming the package that provides it.
const LibPq& Pq();

}  // namespace brelix::data
