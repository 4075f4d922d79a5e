import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource/figtree/400.css';
import '@fontsource/figtree/500.css';
import '@fontsource/figtree/600.css';
import '@fontsource/figtree/700.css';
import './styles.css';
import { App } from './App';
import { prepareArticleList } from './features/articles/articleList';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

// What the Articles view's first open needs is readied once the page has been shown.
if (typeof requestIdleCallback === 'function') requestIdleCallback(prepareArticleList, { timeout: 1000 });
else setTimeout(prepareArticleList, 0);
