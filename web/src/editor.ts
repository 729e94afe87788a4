// The editor page: the shell, its dictionary and the tool panels, each of
// which registers itself under its tool name.
import { addMessages, initLanguage } from './i18n';
import { EDITOR_MESSAGES } from './editor/dictionary';
import { startShell } from './editor/shell';
import './editor/crop';
import './editor/compress';
import './editor/resize';
import './editor/adjust';
import './editor/redact';
import './editor/annotate';
import './editor/background';
import './editor.css';
import './editor/panels.css';

addMessages(EDITOR_MESSAGES);
initLanguage();
startShell();
