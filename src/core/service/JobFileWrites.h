#pragma once

class JobStore;

// JobStore::saveJobs encodes and writes jobs.json on a writer thread of its
// own. This blocks until the writes started so far are on disk and hands a
// failure among them to the store's errorMessage (the store's destructor and
// tests use it).
void waitForJobWrites(JobStore &store);

// Blocks until every jobs.json write started so far is on disk, for code that
// reads, copies or removes the file.
void waitForJobFileWrites();
