// The unit tests share the machine with the core's tests under `make test`, often on two cores:
// waits give a loaded machine time instead of failing on a slow render.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 5000 });

// Lists kept while their view is closed are kept per test.
import { afterEach } from 'vitest';
import { forgetKeptAnswers } from '../lib/keptAnswers';

afterEach(forgetKeptAnswers);
