// The unit tests share the machine with the core's tests under `make test`, often on two cores:
// waits give a loaded machine time instead of failing on a slow render.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 5000 });
